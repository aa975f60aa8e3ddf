#include "TarvoDMG/FinderStoreWriter.hpp"
#include "DSStore/FinderStore.hpp"
#include "TarvoDMG/AliasBuilder.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvo;
using P = FinderStore::PlistValue;
using RecordType = FinderStore::RecordType;
using Position = std::pair<std::int64_t, std::int64_t>;

namespace {

P key(const FinderStore& store, RecordType type, const std::string& name) {
    return store.record(".", type)->value().asPropertyList()->asDictionary()->at(name);
}

std::size_t keyCount(const FinderStore& store, RecordType type) {
    return store.record(".", type)->value().asPropertyList()->asDictionary()->size();
}

} // namespace

TEST(FinderStoreWriter, DefaultLayoutWithoutBackground) {
    test::TempDir volume;
    FinderStoreWriter::write(volume.path(), "Example.app", std::nullopt,
                             DMGConfiguration::defaultConfiguration());
    const FinderStore store = FinderStore::read(volume.path() / ".DS_Store");

    EXPECT_EQ(store.records().size(), 11u);
    EXPECT_EQ(store.records(".").size(), 4u);
    EXPECT_EQ(store.record(".", RecordType::Case::viewSortVersion)->value(), FinderStore::Value::uint32(1));
    EXPECT_EQ(store.record(".", RecordType::custom(FinderStore::FourCC::literal("icvl")))->value(),
              FinderStore::Value::fourCC(FinderStore::FourCC::iconView));

    const auto window = store.windowSettings();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowBounds, "{{200, 120}, {600, 400}}");
    EXPECT_EQ(window->showSidebar, false);
    EXPECT_EQ(key(store, RecordType::Case::browserWindowSettings, "SidebarWidth"), P::integer(0));
    EXPECT_EQ(key(store, RecordType::Case::browserWindowSettings, "ShowTabView"), P::boolean(false));
    EXPECT_EQ(keyCount(store, RecordType::Case::browserWindowSettings), 9u);

    const P iconSize = key(store, RecordType::Case::iconViewProperties, "iconSize");
    EXPECT_EQ(iconSize.kind(), P::Kind::real);
    EXPECT_EQ(iconSize.asReal(), 100.0);
    EXPECT_EQ(key(store, RecordType::Case::iconViewProperties, "textSize").asReal(), 12.0);
    EXPECT_EQ(key(store, RecordType::Case::iconViewProperties, "backgroundType"), P::integer(0));
    EXPECT_EQ(key(store, RecordType::Case::iconViewProperties, "viewOptionsVersion"), P::integer(1));
    EXPECT_EQ(store.iconViewSettings()->iconSize, 100);
    EXPECT_EQ(keyCount(store, RecordType::Case::iconViewProperties), 16u) << "no alias without a picture";

    EXPECT_EQ(store.iconPosition("Example.app"), Position(150, 174));
    EXPECT_EQ(store.iconPosition("Applications"), Position(450, 174));
    std::int64_t y = 500;
    for (const char* hidden : {".background", ".VolumeIcon.icns", ".fseventsd", ".Trashes", ".DS_Store"}) {
        EXPECT_EQ(store.iconPosition(hidden), Position(300, y)) << hidden;
        y += 100;
    }
}

TEST(FinderStoreWriter, BackgroundPictureIsReferencedByItsAlias) {
    test::TempDir volume;
    volume.write(".background/background.png", "png");
    DMGConfiguration configuration = DMGConfiguration::defaultConfiguration();
    configuration.windowWidth = 601;
    FinderStoreWriter::write(volume.path(), "Example.app", "background.png", configuration);
    const FinderStore store = FinderStore::read(volume.path() / ".DS_Store");

    EXPECT_EQ(key(store, RecordType::Case::iconViewProperties, "backgroundType"), P::integer(2));
    const P alias = key(store, RecordType::Case::iconViewProperties, "backgroundImageAlias");
    ASSERT_TRUE(alias.asData());
    // Creation dates come from the file, so the alias made now is the one stored.
    EXPECT_EQ(*alias.asData(),
              AliasBuilder::makeFileAlias(volume.path(), volume.path() / ".background/background.png"));
    EXPECT_EQ(store.iconPosition(".Trashes"), Position(300, 800)) << "half of an odd width, truncated";
    EXPECT_EQ(store.windowSettings()->windowBounds, "{{200, 120}, {601, 400}}");
}

TEST(FinderStoreWriter, FailuresWriteNoFile) {
    test::TempDir volume;
    DMGConfiguration configuration = DMGConfiguration::defaultConfiguration();
    configuration.applicationsLinkY = -1;
    try {
        FinderStoreWriter::write(volume.path(), "Example.app", std::nullopt, configuration);
        FAIL();
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::finderStoreWriteFailed);
        EXPECT_EQ(std::string(error.what()),
                  "Failed to write .DS_Store: Write failed: Icon position values are "
                  "outside the supported range for Applications");
    }
    try {
        FinderStoreWriter::write(volume.path(), "Example.app", "missing.png",
                                 DMGConfiguration::defaultConfiguration());
        FAIL();
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::aliasBuildFailed);
    }
    EXPECT_FALSE(std::filesystem::exists(volume.path() / ".DS_Store"));

    try {
        FinderStoreWriter::write(volume.path() / "no-such-volume", "Example.app", std::nullopt,
                                 DMGConfiguration::defaultConfiguration());
        FAIL();
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to write .DS_Store: Write failed: No such file or directory");
    }
}

TEST(FinderStoreWriter, HostileSizesGiveTheRangeError) {
    // Positions below the window are H + k * I: each case would leave 64 bits on the way there.
    constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::int64_t windowHeight, iconSize;
    } cases[] = {{maximum, 1}, {1, maximum}, {400, minimum}, {minimum, -1}, {maximum / 3, maximum / 3}};
    for (const auto& c : cases) {
        test::TempDir volume;
        DMGConfiguration configuration = DMGConfiguration::defaultConfiguration();
        configuration.windowHeight = c.windowHeight;
        configuration.iconSize = c.iconSize;
        try {
            FinderStoreWriter::write(volume.path(), "Example.app", std::nullopt, configuration);
            ADD_FAILURE() << c.windowHeight << " " << c.iconSize;
        } catch (const DMGCreationError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Failed to write .DS_Store: Write failed: Icon position values "
                      "are outside the supported range for .background");
        }
        EXPECT_FALSE(std::filesystem::exists(volume.path() / ".DS_Store"));
    }
}
