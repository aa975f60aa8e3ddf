/*
 * Maps the four-character code of a record to a named kind and a readable name, and back. One
 * table drives both directions: the constructor from a kind indexes it, the constructor from a
 * code searches it, and displayName() indexes it again. A code the table lacks is held under the
 * custom kind, so fourCC() still gives it back.
 */
#include "DSStore/RecordType.hpp"

#include <array>
#include <cassert>

namespace tarvo::dsstore {

namespace {

struct CatalogueEntry {
    RecordType::Case kind;
    FourCC code;
    const char* displayName;
};

using C = RecordType::Case;

// Entries stand in the order of RecordType::Case, because the enumerator's value is the index:
// iconLocation is 2 and its code Iloc is the third entry. A new kind goes at the same place in
// both lists, before custom, and the array size grows with it. Codes that differ only in letter
// case, such as ICVO and icvo, are separate entries.
constexpr std::array<CatalogueEntry, 38> catalogue{{
    {C::background, FourCC::literal("BKGD"), "Background"},
    {C::iconViewOptionsFlag, FourCC::literal("ICVO"), "Icon View Options Flag"},
    {C::iconLocation, FourCC::literal("Iloc"), "Icon Location"},
    {C::listViewOptionsFlag, FourCC::literal("LSVO"), "List View Options Flag"},
    {C::browserWindowSettings, FourCC::literal("bwsp"), "Browser Window Settings"},
    {C::textClipping, FourCC::literal("clip"), "Text Clipping"},
    {C::spotlightComment, FourCC::literal("cmmt"), "Spotlight Comment"},
    {C::desktopIconLocation, FourCC::literal("dilc"), "Desktop Icon Location"},
    {C::subdirectoryDisclosed, FourCC::literal("dscl"), "Subdirectory Disclosed"},
    {C::extensionHidden, FourCC::literal("extn"), "Extension Hidden"},
    {C::finderWindowInfo, FourCC::literal("fwi0"), "Finder Window Info"},
    {C::finderWindowSidebarWidth, FourCC::literal("fwsw"), "Finder Window Sidebar Width"},
    {C::finderWindowVerticalHeight, FourCC::literal("fwvh"), "Finder Window Vertical Height"},
    {C::galleryViewProperties, FourCC::literal("glvp"), "Gallery View Properties"},
    {C::group, FourCC::literal("GRP0"), "Group"},
    {C::iconViewGridOffset, FourCC::literal("icgo"), "Icon View Grid Offset"},
    {C::iconViewScrollPosition, FourCC::literal("icsp"), "Icon View Scroll Position"},
    {C::iconViewOptions, FourCC::literal("icvo"), "Icon View Options"},
    {C::iconViewProperties, FourCC::literal("icvp"), "Icon View Properties"},
    {C::iconViewTextSize, FourCC::literal("icvt"), "Icon View Text Size"},
    {C::info, FourCC::literal("info"), "Info"},
    {C::logicalSize, FourCC::literal("lg1S"), "Logical Size"},
    {C::logicalSizeLegacy, FourCC::literal("logS"), "Logical Size (Legacy)"},
    {C::listViewScrollPosition, FourCC::literal("lssp"), "List View Scroll Position"},
    {C::listViewOptions, FourCC::literal("lsvo"), "List View Options"},
    {C::listViewColumns, FourCC::literal("lsvC"), "List View Columns"},
    {C::listViewProperties, FourCC::literal("lsvp"), "List View Properties"},
    {C::listViewPropertiesAlternate, FourCC::literal("lsvP"), "List View Properties (Alternate)"},
    {C::listViewTextSize, FourCC::literal("lsvt"), "List View Text Size"},
    {C::modificationDate, FourCC::literal("modD"), "Modification Date"},
    {C::modificationDateAlternate, FourCC::literal("moDD"), "Modification Date (Alternate)"},
    {C::physicalSize, FourCC::literal("phyS"), "Physical Size"},
    {C::physicalSizeLegacy, FourCC::literal("ph1S"), "Physical Size (Legacy)"},
    {C::backgroundPicture, FourCC::literal("pict"), "Background Picture"},
    {C::trashPutBackLocation, FourCC::literal("ptbL"), "Trash Put Back Location"},
    {C::trashPutBackName, FourCC::literal("ptbN"), "Trash Put Back Name"},
    {C::viewSortVersion, FourCC::literal("vSrn"), "View Sort Version"},
    {C::viewStyle, FourCC::literal("vstl"), "View Style"},
}};

} // namespace

RecordType::RecordType(Case namedCase) : kind_(namedCase) {
    assert(namedCase != Case::custom && "a custom record type needs its code");
    // custom has the value 38, one past the last index, so where assertions are compiled out at()
    // throws std::out_of_range instead of reading beyond the table.
    code_ = catalogue.at(static_cast<std::size_t>(namedCase)).code;
}

// Starts as custom and changes only the kind when an entry matches, so the code is kept either
// way: lsvC gives listViewColumns, a code the table lacks stays custom.
RecordType::RecordType(FourCC fourCC) : kind_(Case::custom), code_(fourCC) {
    for (const auto& entry : catalogue)
        if (entry.code == fourCC) {
            kind_ = entry.kind;
            return;
        }
}

// Skips the table search. A custom type with the code lg1S equals RecordType(Case::logicalSize),
// since equality looks at codes, yet isSizeRecord() is false for it.
RecordType RecordType::custom(FourCC fourCC) { return RecordType(Case::custom, fourCC); }

std::string RecordType::displayName() const {
    // custom must be handled first: it has no table entry, and the lookup below does not check its
    // index.
    if (kind_ == Case::custom)
        return code_.stringValue();
    return catalogue[static_cast<std::size_t>(kind_)].displayName;
}

bool RecordType::isSizeRecord() const {
    return kind_ == Case::logicalSize || kind_ == Case::logicalSizeLegacy || kind_ == Case::physicalSize ||
           kind_ == Case::physicalSizeLegacy;
}

bool RecordType::isLegacySizeRecord() const {
    return kind_ == Case::logicalSizeLegacy || kind_ == Case::physicalSizeLegacy;
}

} // namespace tarvo::dsstore
