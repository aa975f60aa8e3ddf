#pragma once

// Names that a Mac volume holds as one: it ignores letter case and how accented letters are
// encoded (composed or decomposed), so of two such files only one survives a copy onto it,
// whichever came last. One rule for every road that reads or writes a tree of names for a Mac:
// an archive unpacked, a folder packaged.

#include "Platform/Error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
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

/// Paths relative to one top (components joined by "/", none empty) as a Mac volume holds them: a
/// tree of names in which a name is found by its folded form (letter case and composition
/// ignored). Built in one pass over the paths in their order, each path walking down from where
/// it parts from the one before, so a name costs its own length: no sort. Two spellings of one
/// folded name in one folder are the names a Mac volume merges; the tree stops at the first such.
class VolumeNameTree {
public:
    static constexpr std::uint32_t none = UINT32_MAX;
    static constexpr std::uint32_t root = 0;

    /// `paths` must outlive the tree.
    explicit VolumeNameTree(const std::vector<std::string_view>& paths);

    /// The first two paths a Mac volume would merge (see firstMergedNames).
    const std::optional<std::pair<std::string, std::string>>& firstMerged() const { return merged_; }
    /// The node of the name `component`, spelt exactly so, in the folder `node`; none when there
    /// is none (or `node` is none).
    std::uint32_t child(std::uint32_t node, std::string_view component) const;
    /// The node of a whole path, spelt exactly so; none when there is none.
    std::uint32_t find(std::string_view path) const;
    /// The last of the paths that ends at `node` (an index into them), or none: a folder that
    /// only the paths inside it name.
    std::uint32_t pathAt(std::uint32_t node) const { return node == none ? none : nodes_[node].path; }
    /// Whether any path goes on inside `node`.
    bool holdsPaths(std::uint32_t node) const { return node != none && nodes_[node].hasChildren; }

private:
    struct Node {
        std::uint32_t parent;
        std::uint32_t keyStart, keyLength; // its folded name in keys_
        std::uint32_t spelledBy;           // the path that first named it...
        std::uint32_t nameStart, nameEnd;  // ...and where its name lies in that path
        std::uint32_t path = none;
        bool hasChildren = false;
    };
    std::string_view keyOf(const Node& node) const;
    std::string_view nameOf(const Node& node) const;
    std::size_t slotOf(std::uint32_t parent, std::string_view key) const;
    std::uint32_t add(std::uint32_t parent, std::string_view key, std::uint32_t path, std::uint32_t start,
                      std::uint32_t end);
    void grow();

    const std::vector<std::string_view>& paths_;
    std::vector<Node> nodes_;
    std::string keys_;
    std::vector<std::uint32_t> slots_; // open addressing: a node's index + 1, 0 when free
    std::array<unsigned char, 16> hashKey_{};
    std::optional<std::pair<std::string, std::string>> merged_;
};

/// Of paths relative to one top (components joined by "/", none empty), the first two that a Mac
/// volume would merge, each spelt up to the component where they differ ("Contents/Info.plist",
/// "Contents/info.plist"); nothing when there are none. Of two names folded alike, the earlier in
/// `paths` comes first. Costs a walk over the paths (see VolumeNameTree).
std::optional<std::pair<std::string, std::string>>
firstMergedNames(const std::vector<std::string_view>& paths);

/// The text that tells two such names apart: "\"a\" and \"A\" would be one name on a Mac, …".
std::string mergedNamesText(const std::pair<std::string, std::string>& names);

/// Refuses (MergedNamesError) a folder that holds, anywhere inside it, two names a Mac volume
/// would merge. Symbolic links are not followed: a link is one name like any other.
void refuseMergedNamesIn(const std::filesystem::path& folder);

} // namespace tarvo
