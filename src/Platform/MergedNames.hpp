#pragma once

// Names that a Mac volume holds as one: it ignores letter case and how accented letters are
// encoded (composed or decomposed), so of two such files only one survives a copy onto it,
// whichever came last. One rule for every road that reads or writes a tree of names for a Mac:
// an archive unpacked, a folder packaged.

#include "Platform/Error.hpp"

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
