/*
 * Declares the view styles and sort orders of a folder, with matching sets of conversions for
 * both. Conversions from an enumerator return a plain value, while those from a code or a text
 * return an optional, since the input may match nothing.
 */
#pragma once

#include "DSStore/FourCC.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::dsstore {

/// A folder's view style.
enum class ViewStyle { icon, list, column, gallery };

// Lists the styles in declaration order; a new enumerator must be added here by hand.
inline constexpr std::array<ViewStyle, 4> allViewStyles{ViewStyle::icon, ViewStyle::list, ViewStyle::column,
                                                        ViewStyle::gallery};

FourCC fourCC(ViewStyle style);
std::string displayName(ViewStyle style);
std::string rawValue(ViewStyle style);
std::optional<ViewStyle> viewStyleFromFourCC(FourCC code);
std::optional<ViewStyle> viewStyleFromRawValue(std::string_view text);

/// A folder's sort order.
enum class ViewSort { none, name, kind, dateModified, dateCreated, size, label };

// Includes none, so a caller that loops over it also gets the unsorted choice.
inline constexpr std::array<ViewSort, 7> allViewSorts{
    ViewSort::none,        ViewSort::name, ViewSort::kind, ViewSort::dateModified,
    ViewSort::dateCreated, ViewSort::size, ViewSort::label};

FourCC fourCC(ViewSort sort);
std::string displayName(ViewSort sort);
std::string rawValue(ViewSort sort);
std::optional<ViewSort> viewSortFromFourCC(FourCC code);
std::optional<ViewSort> viewSortFromRawValue(std::string_view text);

} // namespace tarvo::dsstore
