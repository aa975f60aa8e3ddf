/*
 * Translates view styles and sort orders between their enumerators, four-character codes, raw
 * names and display labels. Each enum has one table in which the row number is the enumerator's
 * value: forward lookups index the table directly, and reverse lookups search it and cast the row
 * number back.
 */
#include "DSStore/ViewStyle.hpp"

namespace tarvo::dsstore {

namespace {

struct Row {
    const char* raw;
    FourCC code;
    const char* label;
};

// Rows must follow the order of ViewStyle, because nothing checks the match.
constexpr std::array<Row, 4> styles{{
    {"icon", FourCC::iconView, "Icon view"},
    {"list", FourCC::listView, "List view"},
    {"column", FourCC::columnView, "Column view"},
    {"gallery", FourCC::galleryView, "Gallery view"},
}};

// Rows must follow the order of ViewSort: dateModified has the value 3 and so finds row 3, with
// the code "modd".
constexpr std::array<Row, 7> sorts{{
    {"none", FourCC::literal("none"), "None"},
    {"name", FourCC::literal("name"), "Name"},
    {"kind", FourCC::literal("kind"), "Kind"},
    {"dateModified", FourCC::literal("modd"), "Date Modified"},
    {"dateCreated", FourCC::literal("crea"), "Date Created"},
    {"size", FourCC::literal("size"), "Size"},
    {"label", FourCC::literal("labl"), "Label"},
}};

// An unknown code gives an empty result rather than a default.
template <typename Enum, std::size_t N>
std::optional<Enum> byCode(const std::array<Row, N>& rows, FourCC code) {
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].code == code)
            return static_cast<Enum>(i);
    return std::nullopt;
}

// The match is exact and case-sensitive: "icon" is found, "Icon" is not.
template <typename Enum, std::size_t N>
std::optional<Enum> byRaw(const std::array<Row, N>& rows, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == rows[i].raw)
            return static_cast<Enum>(i);
    return std::nullopt;
}

} // namespace

// Indexes without a range check, so the argument must be one of the declared enumerators.
FourCC fourCC(ViewStyle style) { return styles[std::size_t(style)].code; }
std::string displayName(ViewStyle style) { return styles[std::size_t(style)].label; }
std::string rawValue(ViewStyle style) { return styles[std::size_t(style)].raw; }
std::optional<ViewStyle> viewStyleFromFourCC(FourCC code) { return byCode<ViewStyle>(styles, code); }
std::optional<ViewStyle> viewStyleFromRawValue(std::string_view text) {
    return byRaw<ViewStyle>(styles, text);
}

FourCC fourCC(ViewSort sort) { return sorts[std::size_t(sort)].code; }
std::string displayName(ViewSort sort) { return sorts[std::size_t(sort)].label; }
std::string rawValue(ViewSort sort) { return sorts[std::size_t(sort)].raw; }
std::optional<ViewSort> viewSortFromFourCC(FourCC code) { return byCode<ViewSort>(sorts, code); }
std::optional<ViewSort> viewSortFromRawValue(std::string_view text) { return byRaw<ViewSort>(sorts, text); }

} // namespace tarvo::dsstore
