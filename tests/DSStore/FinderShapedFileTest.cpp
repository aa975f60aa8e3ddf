#include "DSStore/FinderStore.hpp"
#include "StoreBytes.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

std::filesystem::path fixture(const char* name) { return fixturesDir() / "DSStore" / name; }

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
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();

    std::vector<std::string> ids;
    for (const auto& record : store.records())
        ids.push_back(record.id());
    const std::string lasMig = "La\xCC\x88s mig.txt"; // stored decomposed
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
    EXPECT_FALSE(store.listViewSettings());

    // Rewritten in our own layout, the records come back the same.
    FinderStore rewritten = FinderStore::read(store.serialize());
    EXPECT_EQ(rewritten.records(), store.records());
}

TEST(FinderShapedFile, TwoLevelLayoutReadsWithoutDiagnostics) {
    DiagnosticLog log;
    FinderStore store = FinderStore::read(fixture("finder-shaped-many.DS_Store"));
    EXPECT_TRUE(log.messages.empty()) << log.messages.front();
    ASSERT_EQ(store.records().size(), 151u);
    EXPECT_EQ(store.records()[1].filename(), "Item 000.png");
    EXPECT_EQ(store.records()[150].iconPosition(), (std::pair<std::int64_t, std::int64_t>(1490, 2980)));
    EXPECT_EQ(FinderStore::read(store.serialize()).records(), store.records());
}
