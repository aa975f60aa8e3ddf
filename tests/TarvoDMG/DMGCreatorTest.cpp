#include "TarvoDMG/DMGCreator.hpp"
#include "DSStore/FinderStore.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoDMG/AliasBuilder.hpp"
#include "TarvoDMG/DMGCreationError.hpp"
#include "TarvoDMG/VolumeAttributes.hpp"

#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace tarvo;
using test::StandInAnswer;
using testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

/// Whether `path` is prefix + an upper-case UUID + suffix inside the temporary folder.
bool isTemporaryItem(const std::string& path, const std::string& prefix, const std::string& suffix = "") {
    const std::string start = (TemporaryDirectory::path() / prefix).string();
    if (path.size() != start.size() + 36 + suffix.size() || path.rfind(start, 0) != 0 ||
        path.substr(path.size() - suffix.size()) != suffix)
        return false;
    auto text = path.substr(start.size(), 36);
    auto parsed = Uuid::parse(text);
    return parsed && parsed->toString() == text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Temporary items the build leaves behind in the process's temporary folder.
std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TemporaryDirectory::path())) {
        std::string name = entry.path().filename().string();
        if (name.rfind("dmg-staging-", 0) == 0 || name.rfind("rw-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

/// An app, a background and an icon to package, and a folder that stands for the mounted volume.
class DiskImage : public testing::Test {
protected:
    void SetUp() override {
        files.write("My App.app/Contents/MacOS/My App", "binary");
        files.write("art.jpeg", "jpeg bytes");
        files.write("icon.icns", "icns");
        files.write("Volumes/dmg.A1/.background/background.jpeg", "jpeg bytes");
        fs::create_directories(volume() / ".fseventsd");
        app = files.path() / "My App.app";
    }

    fs::path volume() const { return files.path() / "Volumes/dmg.A1"; }

    std::string attachOutput() const {
        return "/dev/disk4\tGUID_partition_scheme\t\n/dev/disk4s1\tApple_APFS\t\n"
               "/dev/disk5s1  \t41504653-0000-11AA-AA11-00306543ECAC\t " +
               volume().string() + " \n";
    }

    /// hdiutil answering every step; `first` answers take precedence.
    void installTools(std::vector<StandInAnswer> first = {}) { installTools(tools, std::move(first)); }

    void installTools(test::StandIns& into, std::vector<StandInAnswer> first) {
        std::vector<StandInAnswer> answers = std::move(first);
        StandInAnswer create{.whenArgs = {"create"}};
        create.extra["action"] = "make-image";
        StandInAnswer convert{.whenArgs = {"convert"}};
        convert.extra["action"] = "convert-image";
        answers.push_back(create);
        answers.push_back({.whenArgs = {"resize", "-limits"}, .out = "409600\t1234\t5678\n"});
        answers.push_back({.whenArgs = {"resize", "-size"}});
        answers.push_back({.whenArgs = {"attach"}, .out = attachOutput()});
        answers.push_back({.whenArgs = {"detach"}});
        answers.push_back(convert);
        into.install("hdiutil", answers, "acting-stand-in");
        into.install("SetFile", {{}});
        into.install("chmod", {{}});
    }

    DMGConfiguration withPictures() const {
        DMGConfiguration configuration = DMGConfiguration::defaultConfiguration();
        configuration.backgroundImage = Url::fromFilePath((files.path() / "art.jpeg").string());
        configuration.volumeIcon = Url::fromFilePath((files.path() / "icon.icns").string());
        return configuration;
    }

    fs::path create(const DMGConfiguration& configuration, std::optional<fs::path> output = std::nullopt) {
        return DMGCreator::create(app, output, configuration,
                                  [this](std::chrono::seconds wait) { waits.push_back(wait.count()); });
    }

    test::TempDir files;
    test::StandIns tools;
    fs::path app;
    std::vector<long> waits;
};

} // namespace

TEST_F(DiskImage, BuildsTheImageStepByStep) {
    installTools();
    const fs::path expectedOutput = TemporaryDirectory::path() / "My App.dmg";
    { std::ofstream(expectedOutput) << "an older image"; }

    const auto before = std::chrono::system_clock::now();
    const fs::path output = create(withPictures());
    EXPECT_EQ(output, expectedOutput);

    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 9u);
    const std::string staging = calls[1].argv.at(2);
    EXPECT_TRUE(isTemporaryItem(staging, "dmg-staging-")) << staging;
    const std::string readWrite = calls[2].argv.back();
    EXPECT_TRUE(isTemporaryItem(readWrite, "rw-", ".dmg")) << readWrite;
    // The new image is written beside the old one and renamed over it.
    const std::string partial = calls[8].argv.back();
    EXPECT_TRUE(isTemporaryItem(partial, ".My App.dmg-", ".dmg")) << partial;
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"SetFile", {"-c", "icnC", staging + "/.VolumeIcon.icns"}},
        {"chmod", {"-Rf", "go-w", staging}},
        {"hdiutil",
         {"create", "-srcfolder", staging, "-volname", "My App", "-fs", "APFS", "-format", "UDRW",
          readWrite}},
        {"hdiutil", {"resize", "-limits", readWrite}},
        {"hdiutil", {"resize", "-size", "221m", readWrite}},
        {"hdiutil",
         {"attach", readWrite, "-mountrandom", "/Volumes", "-readwrite", "-noverify", "-noautoopen",
          "-nobrowse"}},
        {"SetFile", {"-a", "C", volume().string()}},
        {"hdiutil", {"detach", "/dev/disk4", "-force"}},
        {"hdiutil", {"convert", readWrite, "-format", "ULMO", "-o", partial}},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> actual;
    for (const auto& call : calls)
        actual.emplace_back(call.tool, call.argv);
    EXPECT_EQ(actual, expected);

    // What the staging folder held when the image was made from it.
    EXPECT_EQ(readText(output), ".VolumeIcon.icns file 4\n"
                                ".background dir\n"
                                ".background/background.jpeg file 10\n"
                                "Applications link /Applications\n"
                                "My App.app dir\n"
                                "My App.app/Contents dir\n"
                                "My App.app/Contents/MacOS dir\n"
                                "My App.app/Contents/MacOS/My App file 6\n");
    EXPECT_THAT(leftovers(), testing::IsEmpty());
    EXPECT_FALSE(fs::exists(volume() / ".fseventsd"));

    // The layout written into the mounted volume.
    const FinderStore store = FinderStore::read(volume() / ".DS_Store");
    EXPECT_EQ(store.windowSettings()->windowBoundsValue(),
              (FinderStore::WindowSettings::WindowFrame{200, 120, 600, 400}));
    EXPECT_EQ(store.iconViewSettings()->iconSize, 100);
    EXPECT_EQ(store.iconPosition("My App.app"), std::make_pair(std::int64_t(150), std::int64_t(174)));
    EXPECT_EQ(store.iconPosition("Applications"), std::make_pair(std::int64_t(450), std::int64_t(174)));
    const auto tree =
        *store.record(".", FinderStore::RecordType::Case::iconViewProperties)->value().asPropertyList();
    // The alias names the volume as it was made, not after its random mount folder, and dates it
    // from the image.
    const auto alias = *tree.asDictionary()->at("backgroundImageAlias").asData();
    ASSERT_GE(alias.size(), 42u);
    EXPECT_EQ(std::string(alias.begin() + 11, alias.begin() + 11 + alias[10]), "My App");
    const std::uint32_t volumeDate = std::uint32_t(alias[38]) << 24 | std::uint32_t(alias[39]) << 16 |
                                     std::uint32_t(alias[40]) << 8 | alias[41];
    EXPECT_GE(volumeDate, AliasBuilder::hfsSeconds(before) - 1);
    EXPECT_LE(volumeDate, AliasBuilder::hfsSeconds(std::chrono::system_clock::now()));
    const std::chrono::system_clock::time_point made{std::chrono::seconds(volumeDate - 2082844800LL)};
    EXPECT_EQ(alias, AliasBuilder::makeFileAlias(volume(), volume() / ".background/background.jpeg",
                                                 VolumeAttributes::Info{"My App", made}))
        << "the rest as the file system tells it";
}

TEST_F(DiskImage, EachFailingStepStopsTheBuildAndCleansUp) {
    StandInAnswer halfWritten{.whenArgs = {"convert"}, .err = "convert failed", .exitCode = 1};
    halfWritten.extra["action"] = "convert-image";
    StandInAnswer killed{.whenArgs = {"-size"}};
    killed.extra["action"] = "steps";
    killed.extra["steps"] = nlohmann::json::array({nlohmann::json{{"die", SIGKILL}}});
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers; // in front of the working ones
        std::string message;
        std::size_t detaches;
    };
    const Case cases[] = {
        {"create",
         {{.whenArgs = {"create"}, .exitCode = 1}},
         "hdiutil create failed (exit code 1): No output",
         0},
        {"limits",
         {{.whenArgs = {"-limits"}, .out = "partial", .err = "bad", .exitCode = 2}},
         "hdiutil resize failed (exit code 2): partial\nbad",
         0},
        {"resize",
         {{.whenArgs = {"-size"}, .err = "no space", .exitCode = 1}},
         "hdiutil resize failed (exit code 1): no space",
         0},
        {"killed", {killed}, "hdiutil resize failed (ended by SIGKILL): No output", 0},
        {"attach",
         {{.whenArgs = {"attach"}, .err = "hdiutil: attach failed - Operation not permitted", .exitCode = 1}},
         DMGCreationError::operationNotPermitted("", "").what(),
         0},
        {"mount point", // attached all the same: the known device is detached
         {{.whenArgs = {"attach"}, .out = "/dev/disk4\tGUID_partition_scheme\n/dev/disk4s1\t\t\n"}},
         "Failed to mount DMG: Could not parse mount point from hdiutil output",
         1},
        {"detach",
         {{.whenArgs = {"detach"}, .err = "still in use", .exitCode = 16}},
         "hdiutil detach failed (exit code 16): still in use",
         2},
        {"convert", // fails after writing part of its output
         {halfWritten},
         "hdiutil convert failed (exit code 1): convert failed",
         1},
    };
    const fs::path older = files.write("out/out.dmg", "the older image");
    for (const auto& c : cases) {
        test::StandIns fresh;
        installTools(fresh, c.answers);
        try {
            create(DMGConfiguration::defaultConfiguration(), older);
            ADD_FAILURE() << c.name << " succeeded";
        } catch (const DMGCreationError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
        std::size_t detaches = 0;
        for (const auto& call : fresh.calls("hdiutil"))
            detaches += call.argv.front() == "detach";
        EXPECT_EQ(detaches, c.detaches) << c.name;
        EXPECT_THAT(leftovers(), testing::IsEmpty()) << c.name;
        EXPECT_TRUE(waits.empty());
        EXPECT_EQ(readText(older), "the older image") << "a failed build keeps the older image: " << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(older.parent_path()), fs::directory_iterator()), 1)
            << "no partial image is left beside it: " << c.name;
    }
}

TEST_F(DiskImage, NamesAtTheFileSystemsLimitAreMade) {
    installTools();
    // An output of 234 bytes, and an app whose default image in the temporary folder has 255.
    const fs::path given = files.path() / "out" / (std::string(230, 'a') + ".dmg");
    fs::create_directories(given.parent_path());
    EXPECT_EQ(create(DMGConfiguration::defaultConfiguration(), given), given);
    EXPECT_TRUE(fs::exists(given));

    const std::string longest(251, 'b');
    files.write(longest + ".app/Contents/MacOS/My App", "binary");
    app = files.path() / (longest + ".app");
    const fs::path image = create(DMGConfiguration::defaultConfiguration());
    EXPECT_EQ(image, TemporaryDirectory::path() / (longest + ".dmg"));
    EXPECT_TRUE(fs::exists(image));
    TemporaryDirectory::reclaim(image);
    for (const auto& call : tools.calls("hdiutil"))
        for (const auto& argument : call.argv)
            EXPECT_LE(fs::path(argument).filename().string().size(), 255u) << argument;
}

TEST_F(DiskImage, BusyResourcesAreRetriedWithGrowingWaits) {
    const StandInAnswer busy{
        .whenArgs = {"create"}, .err = "hdiutil: create failed - Resource busy", .exitCode = 1};
    installTools({busy});
    try {
        create(DMGConfiguration::defaultConfiguration());
        FAIL();
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::commandFailed);
        EXPECT_EQ(error.command(), "hdiutil create");
    }
    EXPECT_THAT(waits, ElementsAre(1, 2, 4, 8, 16));
    EXPECT_EQ(tools.calls("hdiutil").size(), 5u);

    // Busy twice, then free: the build goes on.
    test::StandIns twice;
    StandInAnswer busyTwice = busy;
    busyTwice.times = 2;
    installTools(twice, {busyTwice});
    waits.clear();
    EXPECT_NO_THROW(create(DMGConfiguration::defaultConfiguration()));
    EXPECT_THAT(waits, ElementsAre(1, 2));
}

TEST_F(DiskImage, ChecksTheAppAndNamesTheVolumeAfterIt) {
    installTools();
    try {
        DMGCreator::create(files.path() / "Missing.app", std::nullopt,
                           DMGConfiguration::defaultConfiguration());
        FAIL();
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Application not found at " + (files.path() / "Missing.app").string());
    }
    files.write("Bundle.zip", "zip");
    try {
        DMGCreator::create(files.path() / "Bundle.zip", std::nullopt,
                           DMGConfiguration::defaultConfiguration());
        FAIL();
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid application bundle: Expected .app bundle, got .zip");
    }
    fs::create_directories(files.path() / "folder.dmg/kept");
    EXPECT_THROW(
        DMGCreator::create(app, files.path() / "folder.dmg", DMGConfiguration::defaultConfiguration()),
        fs::filesystem_error);
    EXPECT_TRUE(fs::exists(files.path() / "folder.dmg/kept")) << "a folder at the output path is left alone";
    EXPECT_TRUE(tools.calls().empty());

    // An upper-case extension is accepted; without pictures there is no SetFile and no ".background".
    files.write("Loud.APP/Contents/Info.plist", "plist");
    DMGConfiguration named = DMGConfiguration::defaultConfiguration();
    named.volumeName = "Installer";
    const fs::path output = DMGCreator::create(files.path() / "Loud.APP/", files.path() / "x.dmg", named);
    EXPECT_EQ(output, files.path() / "x.dmg");
    EXPECT_TRUE(tools.calls("SetFile").empty());
    EXPECT_EQ(tools.calls("hdiutil").front().argv.at(4), "Installer");
    EXPECT_EQ(readText(output).find(".background"), std::string::npos);
    const auto store = FinderStore::read(volume() / ".DS_Store");
    EXPECT_EQ(store.iconPosition("Loud.APP"), std::make_pair(std::int64_t(150), std::int64_t(174)));
    EXPECT_EQ(store.iconViewSettings()->backgroundType, 0);
}

TEST_F(DiskImage, AFailingLayoutStillDetaches) {
    installTools();
    tools.install("SetFile", {{.exitCode = 1}});
    tools.install("chmod", {{.exitCode = 1}});
    DMGConfiguration configuration = withPictures();
    configuration.applicationsLinkY = -1;
    try {
        create(configuration);
        FAIL();
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::finderStoreWriteFailed);
    }
    const auto calls = tools.calls("hdiutil");
    EXPECT_EQ(calls.back().argv, (std::vector<std::string>{"detach", "/dev/disk4", "-force"}));
    EXPECT_EQ(tools.calls("SetFile").size(), 1u) << "failures of SetFile and chmod do not stop the build";
    EXPECT_THAT(leftovers(), testing::IsEmpty());
}

TEST(DMGCreator, ImageSizeFromTheLimits) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"409600 1 2\n", 221}, {"8192\n", 200},  {"  +409600", 221}, {"abc", 200}, {"", 200},
        {"-9999999", 200},     {"409600x", 200},
    };
    for (const auto& [text, size] : cases)
        EXPECT_EQ(DMGCreator::imageSize(text), size) << text;
}

TEST(DMGCreator, MountPointFromTheAttachOutput) {
    EXPECT_EQ(
        DMGCreator::parseAttachOutput("/dev/disk4 \tGUID\t\n/dev/disk4s1\tApple_APFS\t /Volumes/dmg.x \n"),
        std::make_pair(std::string("/dev/disk4"), std::string("/Volumes/dmg.x")));
    EXPECT_EQ(DMGCreator::parseAttachOutput("/dev/disk4\tA\t/Volumes/first\n/dev/disk4s1\tB\n"),
              std::make_pair(std::string("/dev/disk4"), std::string("/Volumes/first")));
    EXPECT_THROW(DMGCreator::parseAttachOutput("/dev/disk4\tA\t \t\n"), DMGCreationError);
}
