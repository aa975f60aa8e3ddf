#pragma once

// Names that a Mac volume holds as one: it ignores letter case and how accented letters are
// encoded (composed or decomposed), so of two such files only one survives a copy onto it,
// whichever came last. One rule for every road that reads or writes a tree of names for a Mac:
// an archive unpacked, a folder packaged.

#include "Platform/Error.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

/// A folder that holds two names a Mac volume would merge; what() names both.
class MergedNamesError : public Error {
public:
    using Error::Error;
};

/// Paths relative to one top (components joined by "/", none empty) in the order a Mac volume
/// compares them: component by component, letter case and composition folded; paths folded
/// alike keep their given order. One sort serves both the search for merged names and lookups.
class VolumeNameOrder {
public:
    explicit VolumeNameOrder(std::vector<std::string_view> paths);

    const std::vector<std::string_view>& paths() const { return paths_; }
    /// Indexes into paths(), in the volume's order.
    const std::vector<std::size_t>& order() const { return order_; }
    /// The first two paths a Mac volume would merge (see firstMergedNames).
    std::optional<std::pair<std::string, std::string>> firstMerged() const;
    /// The first position in order() whose path folds to more than `path`: the one before it is
    /// the last path folded alike, and the paths inside `path` as a folder begin at it.
    std::size_t upperBound(std::string_view path) const;
    /// The same for a folded form made by appendKey: a walk down a path folds each step once.
    std::size_t upperBoundOfKey(std::string_view key) const;
    /// Appends the folded form of `path` (of one component or more) to `key`.
    static void appendKey(std::string_view path, std::string& key);

private:
    void sortKeys();
    std::string_view key(std::size_t index) const;
    std::vector<std::string_view> paths_;
    std::string keys_;
    std::vector<std::size_t> ends_;
    std::vector<bool> ascii_; // whose key is the path but for case and separators
    std::vector<std::size_t> order_;
};

/// Of paths relative to one top (components joined by "/", none empty), the first two that a Mac
/// volume would merge, each spelt up to the component where they differ ("Contents/Info.plist",
/// "Contents/info.plist"); nothing when there are none. Of two names folded alike, the earlier in
/// `paths` comes first. Costs a sort of the paths' folded forms.
std::optional<std::pair<std::string, std::string>>
firstMergedNames(const std::vector<std::string_view>& paths);

/// The text that tells two such names apart: "\"a\" and \"A\" would be one name on a Mac, …".
std::string mergedNamesText(const std::pair<std::string, std::string>& names);

/// Refuses (MergedNamesError) a folder that holds, anywhere inside it, two names a Mac volume
/// would merge. Symbolic links are not followed: a link is one name like any other.
void refuseMergedNamesIn(const std::filesystem::path& folder);

} // namespace tarvo
