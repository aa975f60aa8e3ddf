/*
 * Checks how view settings are decoded from property lists, how window frames convert to and from
 * text, and how style and sort codes map to enum values. Decoding is strict about types but
 * lenient about content: a value of the wrong type leaves its field unset instead of failing the
 * whole dictionary. The last test reaches the same decoding through a store, where record name,
 * record type and value kind must all match.
 */
#include "DSStore/FinderStore.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo;
using P = FinderStore::PlistValue;
using WindowSettings = FinderStore::WindowSettings;
using Frame = WindowSettings::WindowFrame;

namespace {

P one(const char* key, P value) { return P::dictionary({{key, std::move(value)}}); }

} // namespace

TEST(ViewSettings, OnlyDictionariesDecode) {
    for (const P& notDictionary : {P::array({}), P::string("x")}) {
        EXPECT_FALSE(WindowSettings::fromPropertyList(notDictionary));
        EXPECT_FALSE(FinderStore::IconViewSettings::fromPropertyList(notDictionary));
        EXPECT_FALSE(FinderStore::ListViewSettings::fromPropertyList(notDictionary));
    }
    // An empty dictionary is valid and gives default settings, unlike a value that is no
    // dictionary, which gives no settings at all.
    EXPECT_EQ(WindowSettings::fromPropertyList(P::dictionary({})), WindowSettings{});
    EXPECT_EQ(FinderStore::IconViewSettings::fromPropertyList(P::dictionary({})),
              FinderStore::IconViewSettings{});
}

TEST(ViewSettings, ReadingsTakeOnlyTheirTypes) {
    // Dereferencing without a check works because one always builds a dictionary, and those decode
    // whatever they contain.
    auto window = [](const char* key, P value) { return *WindowSettings::fromPropertyList(one(key, value)); };
    auto icons = [](const char* key, P value) {
        return *FinderStore::IconViewSettings::fromPropertyList(one(key, value));
    };
    EXPECT_EQ(window("SidebarWidth", P::integer(200)).sidebarWidth, 200.0);
    EXPECT_EQ(window("SidebarWidth", P::string("200")).sidebarWidth, std::nullopt);
    EXPECT_EQ(icons("textSize", P::real(12.0)).textSize, 12);
    // A real is accepted as an integer only if it is whole and within 64 bits. The lower bound,
    // -2^63, is a valid int64 and passes; 2^63 is one above the maximum and is dropped, as is NaN.
    EXPECT_EQ(icons("textSize", P::real(12.5)).textSize, std::nullopt);
    EXPECT_EQ(icons("textSize", P::real(1e300)).textSize, std::nullopt);
    EXPECT_EQ(icons("textSize", P::real(NAN)).textSize, std::nullopt);
    EXPECT_EQ(icons("textSize", P::real(-9223372036854775808.0)).textSize, INT64_MIN);
    EXPECT_EQ(icons("textSize", P::real(9223372036854775808.0)).textSize, std::nullopt);
    EXPECT_EQ(icons("textSize", P::boolean(true)).textSize, std::nullopt);
    // Booleans and integers never stand in for each other, and keys are case-sensitive:
    // ShowPathbar is read, ShowPathBar ignored.
    EXPECT_EQ(window("ShowSidebar", P::integer(1)).showSidebar, std::nullopt);
    EXPECT_EQ(window("ShowPathbar", P::boolean(true)).showPathBar, true);
    EXPECT_EQ(window("ShowPathBar", P::boolean(true)).showPathBar, std::nullopt);
    EXPECT_EQ(window("TargetPath", P::array({P::string("a"), P::string("b")})).targetPath,
              (std::vector<std::string>{"a", "b"}));
    // One element that is not a string empties the whole path; the leading a is not kept.
    EXPECT_TRUE(window("TargetPath", P::array({P::string("a"), P::integer(1)})).targetPath.empty());
    EXPECT_TRUE(window("TargetPath", P::string("a")).targetPath.empty());

    // Columns stay an undecoded property list and take part in equality, so settings differing
    // only there are unequal.
    P columns = P::array({P::dictionary({{"width", P::integer(10)}})});
    auto list = FinderStore::ListViewSettings::fromPropertyList(one("columns", columns));
    EXPECT_EQ(list->columns, columns);
    auto other = FinderStore::ListViewSettings::fromPropertyList(one("columns", P::array({})));
    EXPECT_NE(list, other);
}

TEST(ViewSettings, FrameTexts) {
    struct Case {
        const char* text;
        std::vector<double> numbers;
    };
    // The scan collects numbers and skips everything else, so x2 gives 2, and an exponent without
    // digits is dropped, so 1e gives 1. It does not require four numbers; Frame::fromString does.
    for (const auto& c : std::vector<Case>{{"{{10, 20}, {640, 400}}", {10, 20, 640, 400}},
                                           {"{{-5.5, 1e2}, {3, 4}}", {-5.5, 100, 3, 4}},
                                           {"{{1, x2}, {3, 4}}", {1, 2, 3, 4}},
                                           {"{{1, 2}, {3}}", {1, 2, 3}},
                                           {"", {}},
                                           {"1e", {1}}})
        EXPECT_EQ(dsstore::windowFrameNumbers(c.text), c.numbers) << c.text;
    EXPECT_EQ(Frame::fromString("{{1, 2}, {3}}"), std::nullopt);
    EXPECT_EQ(Frame::fromString("{{10, 20}, {640, 400}}"), (Frame{10, 20, 640, 400}));
    // Whole numbers print without a decimal point, and 1/3 is cut to 15 significant digits, so a
    // frame can lose precision as text.
    EXPECT_EQ((Frame{10, 20.5, 640, 1.0 / 3}).stringValue(), "{{10, 20.5}, {640, 0.333333333333333}}");

    WindowSettings settings;
    // The bounds are held as text: the setter formats the frame and the getter parses it again.
    settings.setWindowBoundsValue(Frame{1, 2, 3, 4});
    EXPECT_EQ(settings.windowBounds, "{{1, 2}, {3, 4}}");
    EXPECT_EQ(settings.windowBoundsValue(), (Frame{1, 2, 3, 4}));
}

TEST(ViewSettings, StylesAndSorts) {
    EXPECT_EQ(dsstore::viewStyleFromFourCC(FinderStore::FourCC::literal("Flwv")),
              FinderStore::ViewStyle::gallery);
    // Codes and raw values match exactly, including case, and an unknown one gives no value rather
    // than a default.
    EXPECT_EQ(dsstore::viewStyleFromFourCC(FinderStore::FourCC::literal("icnV")), std::nullopt);
    EXPECT_EQ(dsstore::viewSortFromFourCC(FinderStore::FourCC::literal("modd")),
              FinderStore::ViewSort::dateModified);
    EXPECT_EQ(dsstore::viewSortFromRawValue("Name"), std::nullopt);
    EXPECT_EQ(dsstore::viewSortFromRawValue("dateCreated"), FinderStore::ViewSort::dateCreated);
    EXPECT_EQ(dsstore::displayName(FinderStore::ViewStyle::list), "List view");
    EXPECT_EQ(dsstore::fourCC(FinderStore::ViewSort::label), FinderStore::FourCC::literal("labl"));
    EXPECT_EQ(dsstore::rawValue(dsstore::allViewStyles.back()), "gallery");
}

TEST(ViewSettings, StoreGettersNeedAFolderPropertyList) {
    using Record = FinderStore::Record;
    using RecordType = FinderStore::RecordType;
    auto tree = one("ShowToolbar", P::boolean(true));
    // Each record fails one condition: the first is named x instead of the folder's own ".", the
    // second holds raw data, and the third has the alternate type, which the list getter uses only
    // when asked.
    FinderStore store(
        {Record("x", RecordType::Case::browserWindowSettings, FinderStore::Value::propertyList(tree)),
         Record(".", RecordType::Case::iconViewProperties, FinderStore::Value::data({1})),
         Record(".", RecordType::Case::listViewPropertiesAlternate,
                FinderStore::Value::propertyList(one("textSize", P::integer(11))))});
    EXPECT_FALSE(store.windowSettings()) << "only the folder's own record counts";
    EXPECT_FALSE(store.iconViewSettings()) << "data is not a property list";
    EXPECT_FALSE(store.listViewSettings());
    EXPECT_EQ(store.listViewSettings(RecordType::Case::listViewPropertiesAlternate)->textSize, 11);
    // Adding the same tree under "." makes it visible, so the name alone had hidden it.
    store.add(Record(".", RecordType::Case::browserWindowSettings, FinderStore::Value::propertyList(tree)));
    EXPECT_EQ(store.windowSettings()->showToolbar, true);
}
