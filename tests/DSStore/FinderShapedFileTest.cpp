/*
 * Reads three prepared store files and checks the records and the settings decoded from them, then
 * writes each store out and reads it back to show that no record is changed, lost or reordered.
 * The log is created before the first read and must stay empty, so a file that parses only with
 * complaints fails. Records are looked up by name and type code, and their order is checked
 * through the whole list of ids.
 */
#include "DSStore/FinderStore.hpp"
#include "StoreBytes.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

std::filesystem::path fixture(const char* name) { return fixturesDir() / "DSStore" / name; }

// Returns the first match or null. The pointer leads into the store's own records, so it is good
// only while the store lives and isn't edited. The type must be four ASCII characters, because the
// parsed code is dereferenced directly.
const FinderStore::Record* find(const FinderStore& store, const std::string& name, const char* type) {
    for (const auto& record : store.records())
        if (record.matches(name, FinderStore::RecordType(*FinderStore::FourCC::fromString(type))))
            return &record;
    return nullptr;
}

} // namespace

TEST(FinderShapedFile, FolderLayoutReadsWithoutDiagnostics) {
    DiagnosticLog log;
    FinderStore store = FinderStore::read(fixture("finder-shaped-folder.DS_Store"));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();

    std::vector<std::string> ids;
    for (const auto& record : store.records())
        ids.push_back(record.id());
    const std::string lasMig = "La\xCC\x88s mig.txt"; // stored decomposed
    // An id is the file name, a hyphen and the type code. Records of one name are adjacent and
    // ordered by code, as with bwsp, icvp and vSrn.
    EXPECT_EQ(ids,
              (std::vector<std::string>{".-bwsp", ".-icvp", ".-vSrn", ".background-Iloc", "Applications-Iloc",
                                        lasMig + "-Iloc", "Tarvo Sample.app-Iloc", "Tarvo Sample.app-cmmt"}));

    ASSERT_TRUE(find(store, "Applications", "Iloc"));
    EXPECT_EQ(find(store, "Applications", "Iloc")->iconPosition(),
              (std::pair<std::int64_t, std::int64_t>(480, 180)));
    ASSERT_TRUE(find(store, "L\xC3\xA4s mig.txt", "Iloc")) << "the composed name finds the decomposed record";
    EXPECT_EQ(find(store, ".", "vSrn")->value(), FinderStore::Value::uint32(1));
    EXPECT_EQ(*find(store, "Tarvo Sample.app", "cmmt")->value().asString(), "A note");

    auto window = store.windowSettings();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowBoundsValue(), (FinderStore::WindowSettings::WindowFrame{200, 120, 640, 400}));
    EXPECT_EQ(window->sidebarWidth, 0.0);
    // Comparing with false is stricter than testing for a missing value: a field that the file
    // leaves out would not pass.
    EXPECT_EQ(window->showSidebar, false);
    EXPECT_EQ(window->showPathBar, false);
    EXPECT_TRUE(window->targetPath.empty());

    auto icons = store.iconViewSettings();
    ASSERT_TRUE(icons);
    EXPECT_EQ(icons->iconSize, 128);
    EXPECT_EQ(icons->textSize, 12);
    EXPECT_EQ(icons->arrangeBy, "none");
    EXPECT_EQ(icons->backgroundType, 2);
    EXPECT_EQ(icons->showIconPreview, true);
    EXPECT_EQ(icons->backgroundColorRed, 1.0);
    // The ids above include no list-view record, so no settings come back instead of a set of
    // defaults.
    EXPECT_FALSE(store.listViewSettings());

    // Rewritten in our own layout, the records come back the same.
    FinderStore rewritten = FinderStore::read(store.serialize());
    EXPECT_EQ(rewritten.records(), store.records());
}

TEST(FinderShapedFile, TwoLevelLayoutReadsWithoutDiagnostics) {
    DiagnosticLog log;
    FinderStore store = FinderStore::read(fixture("finder-shaped-many.DS_Store"));
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
    // The size is asserted first because the next lines index into the list, and 150 is its last
    // valid index. One record sorts ahead of the numbered items, so Item 000 stands at index 1.
    ASSERT_EQ(store.records().size(), 151u);
    EXPECT_EQ(store.records()[1].filename(), "Item 000.png");
    EXPECT_EQ(store.records()[150].iconPosition(), (std::pair<std::int64_t, std::int64_t>(1490, 2980)));
    EXPECT_EQ(FinderStore::read(store.serialize()).records(), store.records());
}

TEST(FinderShapedFile, DiskImageWindowAsFinderWritesItReadsInOrder) {
    DiagnosticLog log;
    FinderStore store = FinderStore::read(fixture("finder-written-volume.DS_Store"));
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();

    // Finder's order: marks removed, case folded, then UTF-16 code units (the emoji's surrogate
    // before U+FF21), then the type code.
    std::vector<std::string> ids;
    for (const auto& record : store.records())
        ids.push_back(record.id());
    // Without its accent the third E name reads "eclair" and falls between "eagle" and "edam".
    // "apple.png" precedes "Applications" because, once folded, e comes before i. The emoji starts
    // with the unit D83D, which is below FF21, whereas by code point it would come last.
    EXPECT_EQ(ids, (std::vector<std::string>{".-bwsp", ".-icvl", ".-icvp", ".-vSrn", ".background-Iloc",
                                             "apple.png-Iloc", "Applications-Iloc", "Eagle.txt-Iloc",
                                             "E\xCC\x81"
                                             "clair.txt-Iloc",
                                             "Edam.txt-Iloc", "Tarvo Sample.app-Iloc",
                                             "Tarvo Sample.app-cmmt", "Zebra.png-Iloc",
                                             "\xF0\x9F\x98\x80.txt-Iloc", "\xEF\xBC\xA1.txt-Iloc"}));

    // The eight bytes after a position vary between Finder's records and are kept as they are.
    const struct {
        const char* name;
        std::pair<std::int64_t, std::int64_t> position;
        FinderStore::Bytes trailer;
    } icons[] = {
        {"Applications", {450, 174}, {0xff, 0xff, 0xff, 0, 0, 0, 0, 0}},
        {"Tarvo Sample.app", {150, 174}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x67, 0x40}},
    };
    for (const auto& icon : icons) {
        const auto* record = find(store, icon.name, "Iloc");
        ASSERT_TRUE(record) << icon.name;
        EXPECT_EQ(record->iconPosition(), icon.position) << icon.name;
        const auto& data = *record->value().asData();
        // The first eight bytes hold x and y as two four-byte numbers, so the trailer starts at
        // offset 8.
        EXPECT_EQ(FinderStore::Bytes(data.begin() + 8, data.end()), icon.trailer) << icon.name;
    }

    EXPECT_EQ(store.iconViewSettings()->iconSize, 100) << "a real with no fraction reads as the size";
    EXPECT_EQ(store.iconViewSettings()->textSize, 13);
    EXPECT_EQ(store.record(".", FinderStore::RecordType::Case::viewSortVersion)->value(),
              FinderStore::Value::uint32(1));
    EXPECT_FALSE(store.viewSort()) << "a sort version of 1 names no sort";
    // This record holds a four-character code rather than a number, so both the kind and the code
    // must survive the reading.
    EXPECT_EQ(find(store, ".", "icvl")->value(), FinderStore::Value::fourCC(FinderStore::FourCC::iconView));

    // Written again in our layout, it keeps Finder's order and reads back cleanly.
    FinderStore rewritten = FinderStore::read(store.serialize());
    // The same log is still in place, so this covers the second read as well as the first.
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(rewritten.records(), store.records());
}
