/*
 * Maps icon-view and list-view settings to and from property-list dictionaries. Reading takes each
 * known key with a reader that suits its field, and writing puts the fields back under the same
 * key names. Keys that are not listed here are not kept, so reading a dictionary and writing it
 * back drops them. A new field has to be added to the struct, the reader, the writer and the
 * comparison alike.
 */
#include "DSStore/ViewSettings.hpp"

#include "DSStore/PlistReadings.hpp"
#include "DSStore/PlistWritings.hpp"

namespace tarvo::dsstore {

namespace {

// A reader that accepts every value as it is, for a field whose inner structure is not interpreted
// here.
std::optional<PlistValue> anyValue(const PlistValue& value) { return value; }

} // namespace

// Only the outer type decides whether there is a result: an empty dictionary still gives settings,
// with every field absent.
std::optional<IconViewSettings> IconViewSettings::fromPropertyList(const PlistValue& plistValue) {
    const PlistValue::Dictionary* d = plistValue.asDictionary();
    if (!d)
        return std::nullopt;
    using namespace readings;
    // Starts with every field absent, so a key missing from the dictionary needs no handling of
    // its own.
    IconViewSettings s;
    readKey(*d, "showIconPreview", s.showIconPreview, boolean);
    readKey(*d, "showItemInfo", s.showItemInfo, boolean);
    readKey(*d, "labelOnBottom", s.labelOnBottom, boolean);
    // The reader has to suit the field's type: number for the double fields, integer for the
    // 64-bit ones, boolean and text for the others.
    readKey(*d, "scrollPositionX", s.scrollPositionX, number);
    readKey(*d, "scrollPositionY", s.scrollPositionY, number);
    readKey(*d, "gridOffsetX", s.gridOffsetX, number);
    readKey(*d, "gridOffsetY", s.gridOffsetY, number);
    readKey(*d, "textSize", s.textSize, integer);
    readKey(*d, "iconSize", s.iconSize, integer);
    readKey(*d, "gridSpacing", s.gridSpacing, number);
    readKey(*d, "viewOptionsVersion", s.viewOptionsVersion, integer);
    readKey(*d, "arrangeBy", s.arrangeBy, text);
    readKey(*d, "backgroundType", s.backgroundType, integer);
    readKey(*d, "backgroundColorRed", s.backgroundColorRed, number);
    readKey(*d, "backgroundColorGreen", s.backgroundColorGreen, number);
    readKey(*d, "backgroundColorBlue", s.backgroundColorBlue, number);
    return s;
}

// The key strings must stay identical to those in fromPropertyList; a spelling changed on one side
// only would lose that field on the next read.
PlistValue IconViewSettings::plistValue() const {
    using writings::writeKey;
    PlistValue::Dictionary d;
    writeKey(d, "showIconPreview", showIconPreview);
    writeKey(d, "showItemInfo", showItemInfo);
    writeKey(d, "labelOnBottom", labelOnBottom);
    writeKey(d, "scrollPositionX", scrollPositionX);
    writeKey(d, "scrollPositionY", scrollPositionY);
    writeKey(d, "gridOffsetX", gridOffsetX);
    writeKey(d, "gridOffsetY", gridOffsetY);
    writeKey(d, "textSize", textSize);
    writeKey(d, "iconSize", iconSize);
    writeKey(d, "gridSpacing", gridSpacing);
    writeKey(d, "viewOptionsVersion", viewOptionsVersion);
    writeKey(d, "arrangeBy", arrangeBy);
    writeKey(d, "backgroundType", backgroundType);
    writeKey(d, "backgroundColorRed", backgroundColorRed);
    writeKey(d, "backgroundColorGreen", backgroundColorGreen);
    writeKey(d, "backgroundColorBlue", backgroundColorBlue);
    // Moves the finished dictionary into the result instead of copying it.
    return PlistValue::dictionary(std::move(d));
}

// Two absent fields are equal, but an absent field differs from a present one, even if that is
// false or 0. Doubles are compared exactly, with no tolerance, while arrangeBy goes through
// readings::sameText instead of a plain comparison.
bool operator==(const IconViewSettings& a, const IconViewSettings& b) {
    return a.showIconPreview == b.showIconPreview && a.showItemInfo == b.showItemInfo &&
           a.labelOnBottom == b.labelOnBottom && a.scrollPositionX == b.scrollPositionX &&
           a.scrollPositionY == b.scrollPositionY && a.gridOffsetX == b.gridOffsetX &&
           a.gridOffsetY == b.gridOffsetY && a.textSize == b.textSize && a.iconSize == b.iconSize &&
           a.gridSpacing == b.gridSpacing && a.viewOptionsVersion == b.viewOptionsVersion &&
           readings::sameText(a.arrangeBy, b.arrangeBy) && a.backgroundType == b.backgroundType &&
           a.backgroundColorRed == b.backgroundColorRed && a.backgroundColorGreen == b.backgroundColorGreen &&
           a.backgroundColorBlue == b.backgroundColorBlue;
}

// Works like the icon-view reader: a value that is not a dictionary gives no result, and each key
// is read independently of the others.
std::optional<ListViewSettings> ListViewSettings::fromPropertyList(const PlistValue& plistValue) {
    const PlistValue::Dictionary* d = plistValue.asDictionary();
    if (!d)
        return std::nullopt;
    using namespace readings;
    ListViewSettings s;
    readKey(*d, "showIconPreview", s.showIconPreview, boolean);
    readKey(*d, "useRelativeDates", s.useRelativeDates, boolean);
    readKey(*d, "calculateAllSizes", s.calculateAllSizes, boolean);
    readKey(*d, "scrollPositionX", s.scrollPositionX, number);
    readKey(*d, "scrollPositionY", s.scrollPositionY, number);
    readKey(*d, "textSize", s.textSize, integer);
    readKey(*d, "iconSize", s.iconSize, integer);
    readKey(*d, "viewOptionsVersion", s.viewOptionsVersion, integer);
    readKey(*d, "sortColumn", s.sortColumn, text);
    // Keeps the whole subtree untouched, so entries inside it that this code knows nothing about
    // survive a round trip.
    readKey(*d, "columns", s.columns, anyValue);
    return s;
}

// Shares several key names with the icon view, such as textSize and iconSize, but fills a
// dictionary of its own; neither writer adds a key to say which view it describes.
PlistValue ListViewSettings::plistValue() const {
    using writings::writeKey;
    PlistValue::Dictionary d;
    writeKey(d, "showIconPreview", showIconPreview);
    writeKey(d, "useRelativeDates", useRelativeDates);
    writeKey(d, "calculateAllSizes", calculateAllSizes);
    writeKey(d, "scrollPositionX", scrollPositionX);
    writeKey(d, "scrollPositionY", scrollPositionY);
    writeKey(d, "textSize", textSize);
    writeKey(d, "iconSize", iconSize);
    writeKey(d, "viewOptionsVersion", viewOptionsVersion);
    writeKey(d, "sortColumn", sortColumn);
    writeKey(d, "columns", columns);
    return PlistValue::dictionary(std::move(d));
}

// Every field takes part, so one left out here would let differing settings pass as equal. The
// columns are compared as whole property-list values, and sortColumn through readings::sameText.
bool operator==(const ListViewSettings& a, const ListViewSettings& b) {
    return a.showIconPreview == b.showIconPreview && a.useRelativeDates == b.useRelativeDates &&
           a.calculateAllSizes == b.calculateAllSizes && a.scrollPositionX == b.scrollPositionX &&
           a.scrollPositionY == b.scrollPositionY && a.textSize == b.textSize && a.iconSize == b.iconSize &&
           a.viewOptionsVersion == b.viewOptionsVersion && readings::sameText(a.sortColumn, b.sortColumn) &&
           a.columns == b.columns;
}

} // namespace tarvo::dsstore
