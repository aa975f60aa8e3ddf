/*
 * Checks ZipService against real archives: zip packs a bundle, extractBundleInfo reads one back,
 * and unpackChecked limits a whole unpack. Input archives come from the zip command through
 * zipFolder or from makeZip, which can place entries in a chosen order. Most tests take a snapshot
 * of the temporary items, make the call and then look at what was added, so leftovers are caught
 * on success and on failure alike. Errors are told apart by type: ZipError for a wrong
 * application, BundleInfoError for unreadable information and ZipArchiveError for the archive
 * itself.
 */
#include "TarvoCore/Services/ZipService.hpp"
#include "TarvoCore/Services/ZipArchive.hpp"

#include "Models/BundleInfoError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/ZipFixtures.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TemporaryItems.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

using test::makeApp;

using test::temporaryItems;
// Compares the temporary items with an earlier snapshot, so the snapshot has to be taken right
// before the call under test; anything made in between would be counted too.
const auto added = test::temporaryItemsAddedSince;

// Runs zip inside the folder, so entry names start at its content and not at the folder itself.
// The y option stores symbolic links as links instead of following them. zip adds to an archive
// that already exists, so a second call in the same TempDir needs input.zip removed first, or the
// old entries would stay in it.
fs::path zipFolder(const test::TempDir& dir, const std::string& folder) {
    const fs::path archive = dir / "input.zip";
    test::ChildOptions options;
    options.workingDirectory = dir / folder;
    const auto made = test::runChild({"zip", "-qry", archive.string(), "."}, options);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return archive;
}

// Passes only if the call throws a ZipError with both this kind and this exact text. An exception
// of another type is not caught here and fails the calling test.
void expectZipError(const std::function<void()>& call, ZipService::ZipError::Kind kind, const char* text) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const ZipService::ZipError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_STREQ(error.what(), text);
    }
}

} // namespace

TEST(ZipService, PacksABundleIntoItsOwnFolderAndReadsItBack) {
    test::TempDir dir("input");
    const auto app = makeApp(dir, "Example.app");
    const auto before = temporaryItems();

    const fs::path archive = ZipService::zip(app);
    EXPECT_EQ(archive.filename(), "Example.zip");
    // The archive sits two levels down: the temporary directory, then a folder named by a UUID
    // that only the owner may enter, then the file.
    EXPECT_EQ(archive.parent_path().parent_path(), TemporaryDirectory::path());
    EXPECT_EQ(fs::status(archive.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(Uuid::parse(archive.parent_path().filename().string()).has_value());
    EXPECT_EQ(added(before), std::set<std::string>{archive.parent_path().filename().string()});

    // A new snapshot, because the folder that holds the archive is still there and would otherwise
    // count as left behind by the extraction.
    const auto afterZip = temporaryItems();
    const BundleInfo info = ZipService::extractBundleInfo(archive);
    EXPECT_EQ(info.name, "Example");
    EXPECT_EQ(info.identifier, "com.example.Example");
    EXPECT_EQ(info.version, 42);
    EXPECT_EQ(fs::path(*info.url.filePath()).filename(), "Example.app");
    EXPECT_FALSE(fs::exists(*info.url.filePath())); // the work folder is gone

    // Only the icon copy stays behind.
    ASSERT_TRUE(info.appIcon.has_value());
    const fs::path icon = *info.appIcon->filePath();
    EXPECT_EQ(icon.extension(), ".icns");
    EXPECT_EQ(test::readFile(icon), "icns bytes");
    EXPECT_EQ(added(afterZip), std::set<std::string>{icon.filename().string()});
}

TEST(ZipService, RefusesAnythingButABundleBeforeMakingAFolder) {
    test::TempDir dir("input");
    fs::create_directories(dir / "Plain");
    const auto file = dir.write("Example.app.txt", "x");
    const auto before = temporaryItems();
    // A folder without the extension, a regular file and a path that does not exist must all end
    // in the same error.
    for (const fs::path& path : {dir / "Plain", file, dir / "Missing.app"}) {
        SCOPED_TRACE(path);
        expectZipError([&] { ZipService::zip(path); }, ZipService::ZipError::Kind::invalidApplicationURL,
                       "Invalid application URL");
    }
    EXPECT_TRUE(added(before).empty());
}

TEST(ZipService, FindsOnlyAnAppAtTheTopLevelAndAlwaysRemovesTheWorkFolder) {
    struct Case {
        const char* name;
        const char* appPath;
    };
    // In the first case the app lies one level too deep, in the second its extension differs only
    // in case. Neither counts as an app, so the error is noAppFound and not invalidBundle.
    for (const Case& c : {Case{"nested", "Sub/Example.app"}, Case{"capitals", "Example.APP"}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir("input");
        makeApp(dir, std::string("tree/") + c.appPath);
        const auto archive = zipFolder(dir, "tree");
        const auto before = temporaryItems();
        expectZipError([&] { ZipService::extractBundleInfo(archive); },
                       ZipService::ZipError::Kind::noAppFound, "No .app bundle found in ZIP");
        EXPECT_TRUE(added(before).empty());
    }

    test::TempDir dir("input");
    // The name matches but the entry is a regular file, so the search succeeds and the check of
    // the bundle is what fails.
    dir.write("tree/Example.app", "a file, not a bundle");
    const auto notBundle = zipFolder(dir, "tree");
    // This snapshot serves all the remaining calls; the last line of the test checks them
    // together.
    const auto before = temporaryItems();
    expectZipError([&] { ZipService::extractBundleInfo(notBundle); },
                   ZipService::ZipError::Kind::invalidBundle, "Invalid app bundle in ZIP");

    dir.write("broken/Example.app/Contents/MacOS/Example", "no Info.plist");
    fs::remove(dir / "input.zip");
    const auto noInfo = zipFolder(dir, "broken");
    EXPECT_THROW(ZipService::extractBundleInfo(noInfo), BundleInfoError);

    // A link on the way to the Info.plist may not lead out of the archive.
    fs::remove_all(dir / "broken/Example.app/Contents");
    // The link is resolved from inside Example.app: the first step up reaches the root of the
    // archive, the second leaves it. Contents must be removed before this, since a link cannot be
    // created over an existing folder.
    fs::create_symlink("../../outside", dir / "broken/Example.app/Contents");
    fs::remove(dir / "input.zip");
    const auto hostile = zipFolder(dir, "broken");
    EXPECT_THROW(ZipService::extractBundleInfo(hostile), ZipArchiveError);
    EXPECT_THROW(ZipService::extractBundleInfo(dir / "missing.zip"), ZipArchiveError);
    EXPECT_TRUE(added(before).empty());
}

TEST(ZipService, ABundleWithoutIconLeavesNoCopy) {
    test::TempDir dir("input");
    const auto archive = ZipService::zip(makeApp(dir, "Example.app", false));
    const auto before = temporaryItems();
    const BundleInfo info = ZipService::extractBundleInfo(archive);
    EXPECT_FALSE(info.appIcon.has_value());
    EXPECT_TRUE(added(before).empty());
}

TEST(ZipService, UnpacksOnlyTheInfoPlistAndTheIconOfTheFirstAppByName) {
    using nlohmann::json;
    test::TempDir dir("input");
    // B.app comes first in the archive but not by name; its Info.plist would not read. The
    // big entry is damaged: reading it would fail.
    const auto archive = test::makeZip(
        dir, "two.zip",
        json::array(
            {{{"name", "B.app/Contents/Info.plist"}, {"data", "not a property list"}},
             {{"name", "A.app/Contents/Resources/Payload"}, {"data", "damaged payload"}, {"stored", true}},
             {{"name", "A.app/Contents/Info.plist"}, {"data", test::infoPlist(true)}},
             {{"name", "A.app/Contents/Resources/AppIcon.icns"}, {"data", "icns bytes"}}}));
    // Works because the entry is stored uncompressed, so its text can be found in the archive byte
    // for byte.
    test::corruptStoredData(archive, "damaged payload");
    const fs::path unpacked = dir / "unpacked";
    fs::create_directories(unpacked);
    // Proves that the damage is real: a full unpack fails on it. The success of extractBundleInfo
    // below therefore means that it left the Payload entry alone.
    ASSERT_THROW(ZipArchive::unzip(archive, unpacked), ZipArchiveError);

    const auto before = temporaryItems();
    const BundleInfo info = ZipService::extractBundleInfo(archive);
    EXPECT_EQ(fs::path(*info.url.filePath()).filename(), "A.app");
    EXPECT_EQ(info.identifier, "com.example.Example");
    ASSERT_TRUE(info.appIcon.has_value());
    EXPECT_EQ(test::readFile(*info.appIcon->filePath()), "icns bytes");
    EXPECT_EQ(added(before), std::set<std::string>{fs::path(*info.appIcon->filePath()).filename().string()});
}

TEST(ZipService, AnInfoPlistBeyondAnyRealOneIsNotReadOutOfAnArchive) {
    using nlohmann::json;
    test::TempDir dir("input");
    // A valid Info.plist of 3 MiB that packs into a few KiB: reading it would cost the reader
    // many times that.
    std::string plist = test::infoPlist(false);
    std::string filler = "<key>Filler</key><array>";
    while (filler.size() < (std::size_t(3) << 20))
        filler += "<true/>";
    // The filler goes in before the last closing dict tag, so it becomes one more key of the
    // outermost dictionary and the property list stays well formed.
    plist.insert(plist.rfind("</dict>"), filler + "</array>");
    const auto archive = test::makeZip(
        dir, "large.zip", json::array({{{"name", "A.app/Contents/Info.plist"}, {"data", plist}}}));
    // Keeps the premise true: the archive is under 64 KiB, so its own size gives no sign of the 3
    // MiB inside.
    ASSERT_LT(fs::file_size(archive), std::uintmax_t(64) << 10);
    const auto before = temporaryItems();
    try {
        ZipService::extractBundleInfo(archive);
        ADD_FAILURE() << "read";
    } catch (const ZipArchiveError& error) {
        EXPECT_STREQ(error.what(), "The ZIP archive has an entry that cannot be unpacked safely (too large): "
                                   "A.app/Contents/Info.plist");
    }
    EXPECT_TRUE(added(before).empty());
}

TEST(ZipService, AWholeUnpackWritesAtMostAFloorPlusAMultipleOfTheArchive) {
    using nlohmann::json;
    test::TempDir dir("input");
    // Three entries of 30 MiB of zeros, each far under any floor of its own; the archive is
    // about 90 KiB.
    json entries = json::array();
    for (int index = 0; index < 3; ++index)
        entries.push_back(
            {{"name", "A.app/Contents/Resources/part" + std::to_string(index)}, {"zeros", 30 << 20}});
    const auto archive = test::makeZip(dir, "zeros.zip", entries);
    fs::create_directories(dir / "out");
    try {
        // The limit is 64 MiB plus 20 times about 90 KiB, so a little under 66 MiB. The three
        // entries declare 90 MiB together and are refused, though each alone would pass. The empty
        // output folder shows that the sum is checked before anything is written.
        ZipService::unpackChecked(archive, dir / "out");
        ADD_FAILURE() << "unpacked";
    } catch (const ZipArchiveError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The ZIP archive " + archive.string() + " is refused: its " +
                      std::to_string(fs::file_size(archive)) + " bytes declare " + std::to_string(90 << 20) +
                      " bytes of contents, more than 64 MiB plus 20 times its size (a ZIP bomb).");
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    // Two of them fit the floor.
    entries.erase(entries.begin());
    // The two entries left, part1 and part2, declare 60 MiB, which is below 64 MiB even without
    // the share that grows with the archive. The output folder can be used again because the
    // refused unpack left it empty.
    const auto fits = test::makeZip(dir, "fits.zip", entries);
    ZipService::unpackChecked(fits, dir / "out");
    EXPECT_EQ(fs::file_size(dir / "out/A.app/Contents/Resources/part2"), std::uintmax_t(30) << 20);
}
