/*
 * Exercises the editing side of the store: setters turn typed arguments into records, getters
 * decode them again, and a new record for a name and type replaces the old one and goes to the end
 * of the list. Names match by canonical equivalence and types by their code. Most tests compare
 * exact bytes, or the list of records in store order, so that an edit that changes too much is
 * noticed. The last test runs thousands of random edits against a simple model of the same rules.
 */
#include "DSStore/FinderStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <random>

using namespace tarvo;
using Record = FinderStore::Record;
using RecordType = FinderStore::RecordType;
using Value = FinderStore::Value;
using FourCC = FinderStore::FourCC;
using Bytes = FinderStore::Bytes;
using P = FinderStore::PlistValue;

namespace {

// Gives the letters without a terminator, followed by the rest: "DefB" with eight zeros makes
// twelve bytes.
Bytes ascii(const std::string& text, Bytes rest) {
    Bytes bytes(text.begin(), text.end());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Keeps the store's order and puts a space after each entry, the last one too, so the expected
// texts end in a space.
std::string listing(const FinderStore& store) {
    std::string text;
    for (const auto& r : store.records())
        text += r.filename() + "/" + r.type().fourCC().stringValue() + " ";
    return text;
}

// A missing record and a value of another kind both give empty bytes. The expected bytes in the
// table are not empty, so either case shows up as a mismatch.
Bytes dataOf(const FinderStore& store, const std::string& name, RecordType type) {
    auto found = store.record(name, type);
    return found && found->value().asData() ? *found->value().asData() : Bytes{};
}

} // namespace

TEST(RecordEditing, SettersWriteFinderByteForms) {
    struct Case {
        const char* what;
        std::function<void(FinderStore&)> set;
        std::string filename;
        RecordType type;
        Bytes bytes;
    };
    // Numbers are big-endian. A position takes four bytes per axis: 450 is 01 C2 and 174 is AE.
    // Window edges and colour channels take two bytes each: 520 is 02 08 and 800 is 03 20. For a
    // picture, the four bytes after the tag hold the length of the alias: 300 is 01 2C.
    const Case cases[] = {
        {"icon position",
         [](FinderStore& s) { s.setIconPosition("Applications", 450, 174); },
         "Applications",
         RecordType::Case::iconLocation,
         {0, 0, 0x01, 0xC2, 0, 0, 0, 0xAE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"window bounds",
         [](FinderStore& s) { s.setWindowBounds(120, 200, 520, 800, FourCC::iconView); },
         ".",
         RecordType::Case::finderWindowInfo,
         {0x00, 0x78, 0x00, 0xC8, 0x02, 0x08, 0x03, 0x20, 'i', 'c', 'n', 'v', 0, 0, 0, 0}},
        {"window bounds without a style",
         [](FinderStore& s) {
             // No style is given, yet the record needs four bytes for one, so the icon view code
             // is written.
             s.setWindowBounds(FinderStore::WindowBounds{1, 2, 3, 4, std::nullopt});
         },
         ".",
         RecordType::Case::finderWindowInfo,
         {0, 1, 0, 2, 0, 3, 0, 4, 'i', 'c', 'n', 'v', 0, 0, 0, 0}},
        {"colour", [](FinderStore& s) { s.setBackground(FinderStore::BackgroundType::color(65535, 0, 0)); },
         ".", RecordType::Case::background, ascii("ClrB", {0xFF, 0xFF, 0, 0, 0, 0, 0, 0})},
        {"default", [](FinderStore& s) { s.setBackground(FinderStore::BackgroundType::defaultBackground()); },
         ".", RecordType::Case::background, ascii("DefB", Bytes(8, 0))},
        {"picture", [](FinderStore& s) { s.setBackground(FinderStore::BackgroundType::picture()); }, ".",
         RecordType::Case::background, ascii("PctB", Bytes(8, 0))},
        {"picture with alias", [](FinderStore& s) { s.setBackgroundPicture(Bytes(300, 7)); }, ".",
         RecordType::Case::background, ascii("PctB", {0, 0, 0x01, 0x2C, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        // Each case gets its own store, so a record left by an earlier case can't make a later one
        // pass.
        FinderStore store;
        c.set(store);
        EXPECT_EQ(dataOf(store, c.filename, c.type), c.bytes) << c.what;
    }
    // The window bytes hold the edges as given, the text above only spells them.
    FinderStore store;
    store.setWindowBounds(120, 200, 520, 800, FourCC::iconView);
    EXPECT_EQ(store.windowBounds(), (FinderStore::WindowBounds{120, 200, 520, 800, FourCC::iconView}));
    store.setIconPosition("Applications", 450, 174);
    EXPECT_EQ(store.iconPosition("Applications"), std::make_pair(std::int64_t(450), std::int64_t(174)));
    store.setBackground(FinderStore::BackgroundType::color(1, 2, 3));
    EXPECT_EQ(store.background(), FinderStore::BackgroundType::color(1, 2, 3));
}

TEST(RecordEditing, BackgroundPictureAddsKindThenAlias) {
    FinderStore store;
    // Starts with a background record in place, so that setting the picture has to replace it
    // instead of adding a second one.
    store.setBackground(FinderStore::BackgroundType::defaultBackground());
    store.setBackgroundPicture(Bytes(300, 7));
    EXPECT_EQ(listing(store), "./BKGD ./pict ");
    // The alias bytes sit in the pict record, while the background record holds only the kind and
    // their length.
    EXPECT_EQ(store.backgroundPictureAliasData(), Bytes(300, 7));
    EXPECT_EQ(store.background(), FinderStore::BackgroundType::picture());
}

TEST(RecordEditing, OutOfRangeValuesAreRefusedAndChangeNothing) {
    struct Case {
        std::function<void(FinderStore&)> set;
        std::string message;
    };
    // The icon message ends with the file name from the call, so it must change together with the
    // name used in the cases.
    const std::string icon = "Write failed: Icon position values are outside the supported range for App";
    const std::string window = "Write failed: Window bounds values are outside the supported range";
    // 4294967296 is 2^32, one more than a four-byte position holds, and 65536 is one more than a
    // two-byte edge holds. Negative numbers are refused too instead of wrapping to large ones.
    const Case cases[] = {
        {[](FinderStore& s) { s.setIconPosition("App", -1, 0); }, icon},
        {[](FinderStore& s) { s.setIconPosition("App", 4294967296, 0); }, icon},
        {[](FinderStore& s) { s.setIconPosition("App", 0, -5); }, icon},
        {[](FinderStore& s) { s.setWindowBounds(0, 0, 0, 65536, FourCC::iconView); }, window},
        {[](FinderStore& s) { s.setWindowBounds(-1, 0, 0, 0, FourCC::iconView); }, window},
    };
    for (const auto& c : cases) {
        FinderStore store;
        // Both records exist beforehand, so a setter that removed the old one before checking its
        // arguments would be caught.
        store.setIconPosition("App", 1, 2);
        store.setWindowBounds(1, 2, 3, 4, FourCC::iconView);
        // A copy of the list, not a view, so later edits to the store don't change it.
        const auto before = store.records();
        try {
            c.set(store);
            // Records the failure without ending the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const FinderStore::Error& error) {
            EXPECT_EQ(error.kind(), FinderStore::Error::Kind::writeFailed);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(store.records(), before);
    }
    // The largest values fit.
    FinderStore store;
    store.setIconPosition("App", 4294967295, 4294967295);
    store.setWindowBounds(65535, 65535, 65535, 65535, FourCC::iconView);
    EXPECT_EQ(store.records().size(), 2u);
}

TEST(RecordEditing, IconPositionListsStopAtTheFirstBadEntry) {
    FinderStore store;
    // Entries are applied one by one with no rollback: "a" is stored, "b" throws because of -5,
    // and "c" is not reached. A caller that needs all or nothing must check the values first.
    EXPECT_THROW(store.setIconPositions({{"a", 1, 1}, {"b", 2, -5}, {"c", 3, 3}}), FinderStore::Error);
    EXPECT_EQ(listing(store), "a/Iloc ");
    // This form takes a map, so "a" is set before "b" although it is written second. The earlier
    // "a" is replaced, which keeps the list at two records.
    store.setIconPositions({{"b", {5, 6}}, {"a", {7, 8}}});
    EXPECT_EQ(listing(store), "a/Iloc b/Iloc ") << "in the map's order";
    EXPECT_EQ(store.iconPosition("a"), std::make_pair(std::int64_t(7), std::int64_t(8)));
    EXPECT_EQ(store.iconPosition("zzz"), std::nullopt);
}

TEST(RecordEditing, FindingMatchesCanonicalNamesAndTypeCodes) {
    FinderStore store;
    store.setViewStyle(FourCC::iconView);
    store.setComment("first", "Caf\xC3\xA9");
    // Set a second time on purpose: the old record is removed and the new one appended, which puts
    // it behind the comment.
    store.setViewStyle(FourCC::iconView);
    EXPECT_EQ(listing(store), "Caf\xC3\xA9/cmmt ./vstl ") << "replaced, and moved to the end";
    store.add(Record(".", RecordType::custom(FourCC::literal("vstl")), Value::fourCC(FourCC::listView)));
    EXPECT_EQ(store.records().size(), 2u) << "a custom type with a known code is that type";
    EXPECT_EQ(store.viewStyleValue(), FinderStore::ViewStyle::list);

    // An e followed by a combining accent: other bytes than the stored name, but canonically the
    // same text.
    const std::string decomposed = "Cafe\xCC\x81";
    EXPECT_EQ(store.records(decomposed).size(), 1u);
    EXPECT_EQ(store.comment(decomposed), "first");
    // Matching ignores the spelling, but the names are returned as they were stored.
    EXPECT_EQ(store.filenames(), (std::set<std::string>{".", "Caf\xC3\xA9"}));
    store.setComment("second", decomposed);
    // Setting under the other spelling replaced the comment. A comparison by bytes would have left
    // three records.
    EXPECT_EQ(store.records().size(), 2u);
    EXPECT_EQ(store.comment("Caf\xC3\xA9"), "second");
    store.removeComment("Caf\xC3\xA9");
    EXPECT_EQ(store.comment(decomposed), std::nullopt);
    // Removing the comment left the other name's record alone.
    EXPECT_EQ(store.record(".", RecordType::Case::viewStyle)->value(), Value::fourCC(FourCC::listView));
}

TEST(RecordEditing, ViewStyleAndSortReadOnlyTheirCodes) {
    FinderStore store;
    EXPECT_EQ(store.viewStyleValue(), std::nullopt);
    // Any code can be stored as a view style. The raw getter returns it, while the typed getter
    // gives nothing for a code it doesn't know.
    store.setViewStyle(FourCC::literal("abcd"));
    EXPECT_EQ(store.viewStyle(), FourCC::literal("abcd"));
    EXPECT_EQ(store.viewStyleValue(), std::nullopt);
    store.setViewStyle(FinderStore::ViewStyle::gallery);
    EXPECT_EQ(store.viewStyle(), FourCC::galleryView);

    store.setViewSort(FinderStore::ViewSort::dateModified);
    EXPECT_EQ(store.viewSort(), FourCC::literal("modd"));
    EXPECT_EQ(store.viewSortValue(), FinderStore::ViewSort::dateModified);
    // The layout writer's "vSrn" holds a number, which is no sort.
    store.add(Record(".", RecordType::Case::viewSortVersion, Value::uint32(1)));
    // The number took the place of the modd record, since both use the same name and type, so
    // there is no older sort to fall back on.
    EXPECT_EQ(store.viewSort(), std::nullopt);
}

TEST(RecordEditing, TypedSettingsRoundTripThroughTheirRecords) {
    FinderStore store;
    FinderStore::WindowSettings window;
    window.sidebarWidth = 180;
    window.setWindowBoundsValue(FinderStore::WindowSettings::WindowFrame{200, 120, 600, 400});
    store.setWindowSettings(window);
    // Comparing the whole struct also shows that fields left unset come back unset.
    EXPECT_EQ(store.windowSettings(), window);

    FinderStore::IconViewSettings icons;
    icons.iconSize = 64;
    icons.arrangeBy = "name";
    store.setIconViewSettings(icons);
    EXPECT_EQ(store.iconViewSettings(), icons);

    FinderStore::ListViewSettings list;
    list.textSize = 11;
    // List settings can live under two types. The getter without an argument doesn't look at the
    // alternate one, so it finds nothing below.
    store.setListViewSettings(list, RecordType::Case::listViewPropertiesAlternate);
    EXPECT_EQ(store.listViewSettings(RecordType::Case::listViewPropertiesAlternate), list);
    EXPECT_EQ(store.listViewSettings(), std::nullopt);

    const auto before = store.records();
    // A wrong type is ignored without an error. If it were written, it would replace the icon
    // settings stored above.
    store.setListViewSettings(list, RecordType::Case::iconViewProperties);
    EXPECT_EQ(store.records(), before) << "only list-view types hold list-view settings";
    EXPECT_EQ(store.listViewSettings(RecordType::Case::iconViewProperties), std::nullopt);
    EXPECT_EQ(listing(store), "./bwsp ./icvp ./lsvP ");
}

TEST(ViewSettings, WritingKeepsKindsAndLeavesAbsentFieldsOut) {
    // Fields that were not set are left out of the tree rather than written with default values.
    EXPECT_EQ(FinderStore::WindowSettings{}.plistValue(), P::dictionary({}));
    EXPECT_EQ(FinderStore::IconViewSettings{}.plistValue(), P::dictionary({}));

    // The input mixes in wrong kinds on purpose. The integer width is accepted as a real, but the
    // integer 1 is not taken as a boolean, and one number among the path strings discards the
    // whole path. Keys that aren't known are not carried over.
    auto window = FinderStore::WindowSettings::fromPropertyList(
        P::dictionary({{"SidebarWidth", P::integer(180)},
                       {"ShowSidebar", P::integer(1)},
                       {"ShowToolbar", P::boolean(false)},
                       {"TargetPath", P::array({P::string("a"), P::integer(2)})},
                       {"Unknown", P::string("dropped")}}));
    ASSERT_TRUE(window);
    const P written = window->plistValue();
    EXPECT_EQ(written, P::dictionary({{"SidebarWidth", P::real(180)}, {"ShowToolbar", P::boolean(false)}}));
    EXPECT_EQ(written.asDictionary()->at("SidebarWidth").kind(), P::Kind::real);

    // An empty path is left out of the tree, as the result above shows, so the key appears only
    // once there are parts.
    window->targetPath = {"Users", "me"};
    EXPECT_EQ(window->plistValue().asDictionary()->at("TargetPath"),
              P::array({P::string("Users"), P::string("me")}));

    // The icon size is an integer field: 64.0 converts exactly, while 12.5 for the text size would
    // lose its fraction and is dropped instead of rounded. The grid spacing is a real field, so
    // the integer 100 is widened.
    auto icons = FinderStore::IconViewSettings::fromPropertyList(P::dictionary(
        {{"iconSize", P::real(64.0)}, {"textSize", P::real(12.5)}, {"gridSpacing", P::integer(100)}}));
    const P iconTree = icons->plistValue();
    EXPECT_EQ(iconTree.asDictionary()->at("iconSize").kind(), P::Kind::integer);
    EXPECT_EQ(iconTree.asDictionary()->at("iconSize").asInteger(), 64);
    EXPECT_EQ(iconTree.asDictionary()->count("textSize"), 0u);
    EXPECT_EQ(iconTree.asDictionary()->at("gridSpacing").kind(), P::Kind::real);

    // The columns are kept as an opaque tree and must come back exactly as given.
    const P columns = P::array({P::dictionary({{"identifier", P::string("name")}})});
    auto list = FinderStore::ListViewSettings::fromPropertyList(
        P::dictionary({{"columns", columns}, {"useRelativeDates", P::boolean(true)}}));
    EXPECT_EQ(list->plistValue(),
              P::dictionary({{"columns", columns}, {"useRelativeDates", P::boolean(true)}}));
}

TEST(RecordEditing, EditsAgreeWithAPlainScanOfTheList) {
    // A long run of random edits, checked after each one against the rule applied by hand to a
    // plain list: the store's index of names and types must never drift from its records.
    const std::vector<std::string> names = {".", "Applications", "L\xC3\xA4s mig", "La\xCC\x88s mig", "a",
                                            "A"};
    // The first and third entries are equal, because a custom type with a known code is that type.
    // Drawing either one has to hit the same records.
    const std::vector<RecordType> types = {RecordType::Case::iconLocation, RecordType::Case::spotlightComment,
                                           RecordType::custom(FourCC::literal("Iloc")),
                                           RecordType::custom(FourCC::literal("zzzz"))};
    // Only one pair of the names above is canonically equivalent, so this single mapping is enough
    // for the model. A further pair in the list would need its own rule here. "a" and "A" stay
    // different names.
    auto canonical = [](const std::string& name) {
        return name == "La\xCC\x88s mig" ? "L\xC3\xA4s mig" : name;
    };
    // The fixed seed makes every run perform the same edits, so a reported step number can be
    // reproduced.
    std::mt19937 random(20261226);
    // Begins with two records of the same name and type. The model is copied from the store, so
    // both start from the same list, and an edit to that pair has to deal with whatever is in it.
    FinderStore store(std::vector<Record>{Record("a", types[1], Value::boolean(true)),
                                          Record("a", types[1], Value::boolean(false))});
    std::vector<Record> expected = store.records();
    for (int step = 0; step < 3000; ++step) {
        const std::string& name = names[random() % names.size()];
        const RecordType type = types[random() % types.size()];
        auto same = [&](const Record& r, bool byType) {
            return canonical(r.filename()) == canonical(name) && (!byType || r.type() == type);
        };
        // Five of the eight outcomes add a record, so the list tends to be filled again after
        // removals.
        switch (random() % 8) {
        case 0:
            store.removeRecords(name);
            std::erase_if(expected, [&](const Record& r) { return same(r, false); });
            break;
        case 1:
            store.remove(name, type);
            std::erase_if(expected, [&](const Record& r) { return same(r, true); });
            break;
        case 2: {
            // The model isn't touched here, so the checks below fail if removing from the copy
            // reaches the original, for instance through a shared index.
            FinderStore copy = store; // a copy edits on its own
            copy.removeRecords(name);
            break;
        }
        default: {
            // The step number is stored as the value, so a stale record can be told from its
            // replacement even though name and type agree.
            Record record(name, type, Value::uint32(std::uint32_t(step)));
            store.add(record);
            // Erasing and then appending is the rule the store must follow: the new record goes to
            // the end and doesn't take over the old position.
            std::erase_if(expected, [&](const Record& r) { return same(r, true); });
            expected.push_back(record);
        }
        }
        // Look-ups every step, the whole list now and then: replaced records linger in the store
        // between looks at the whole list, and the look-ups must not see them.
        auto wanted =
            std::find_if(expected.begin(), expected.end(), [&](const Record& r) { return same(r, true); });
        // Stops at the first difference, since every later step would build on a state that is
        // already wrong.
        ASSERT_EQ(store.record(name, type), wanted == expected.end() ? std::nullopt : std::optional(*wanted))
            << "step " << step;
        // Collected in list order, so the store must return the records of one name in that order
        // too, not in the order of an index.
        std::vector<Record> named;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(named),
                     [&](const Record& r) { return same(r, false); });
        ASSERT_EQ(store.records(name), named) << "step " << step;
        // Step 2999 is no multiple of 97, so it is named separately to have the final state
        // compared. With steps 0 to 2910 that makes 32 full comparisons.
        if (step % 97 == 0 || step == 2999) {
            ASSERT_EQ(store.records(), expected) << "step " << step;
        }
    }
}
