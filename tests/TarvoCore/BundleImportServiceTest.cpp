#include "TarvoCore/Services/BundleImportService.hpp"

#include "Models/BundleInfoError.hpp"
#include "Platform/Log.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/DMGService.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::StandIns;
using testing::ElementsAre;

// The body is inserted without any escaping, so callers have to pass well-formed XML; that
// includes the paths placed in it.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// The first entity has a device but no mount point, as a partition map would, so a reader that
// looked at the first entry alone would find nothing.
std::string attachOutput(const fs::path& mountPoint) {
    return plist("<dict><key>system-entities</key><array>"
                 "<dict><key>dev-entry</key><string>/dev/disk4</string></dict>"
                 "<dict><key>mount-point</key><string>" +
                 mountPoint.string() + "</string></dict></array></dict>");
}

// Lists a different image ahead of the wanted one. Taking the first mount point without comparing
// image paths would give /Volumes/Other.
std::string infoOutput(const fs::path& image, const fs::path& mountPoint) {
    return plist(
        "<dict><key>images</key><array>"
        "<dict><key>image-path</key><string>/elsewhere/Other.dmg</string>"
        "<key>system-entities</key><array><dict><key>mount-point</key><string>/Volumes/Other</string>"
        "</dict></array></dict>"
        "<dict><key>image-path</key><string>" +
        image.string() + "</string><key>system-entities</key><array><dict><key>mount-point</key><string>" +
        mountPoint.string() + "</string></dict></array></dict></array></dict>");
}

// Tells the import that nothing is attached yet, so it has to attach the image itself.
const std::string noImages = plist("<dict><key>images</key><array/></dict>");

std::vector<std::string> verbs(const std::vector<test::StandInCall>& calls) {
    std::vector<std::string> result;
    for (const auto& call : calls)
        result.push_back(call.argv.at(0));
    return result;
}

class BundleImportServiceTest : public testing::Test {
protected:
    test::TempDir dir;
    StandIns tools;
    // Only a path at first; a test creates the folder by putting an app or a file into it. It has
    // to be declared after `dir`, as does `image`.
    fs::path volume = dir / "Volume";
    fs::path image = dir.write("Example.DMG", "image bytes");
};

// Being a folder is what counts, not the extension: a plug-in and a folder without any extension
// are read the same way as an .app.
TEST_F(BundleImportServiceTest, AppFolderOfAnyExtensionIsImportedAsApp) {
    for (const std::string name : {"Example.app", "Example.plugin", "Example"}) {
        const auto imported = BundleImportService::importBundle(test::makeApp(dir, name));
        ASSERT_EQ(imported.kind(), ImportedBundle::Kind::app) << name;
        EXPECT_EQ(imported.bundleInfo().identifier, "com.example.Example");
        EXPECT_EQ(imported.bundleInfo().version, 42);
        EXPECT_EQ(imported.bundleInfo().url.filePath(), (dir / name).string());
    }
}

TEST_F(BundleImportServiceTest, RefusesWhatIsNoBundle) {
    struct Case {
        std::string path;
        std::string text;
    };
    const auto text = dir.write("notes.TXT", "hello");
    // Three ways to fail: a path that does not exist, an extension that is not supported, and no
    // extension at all. The second is reported in lower case, "txt" for notes.TXT, and the third
    // leaves the text after the colon empty.
    for (const auto& c : {Case{(dir / "Missing.app").string(), "Invalid app bundle"},
                          Case{text.string(), "Unsupported format: txt"},
                          Case{dir.write("plain", "x").string(), "Unsupported format: "}}) {
        try {
            BundleImportService::importBundle(c.path);
            ADD_FAILURE() << c.path;
        } catch (const BundleImportService::ImportError& error) {
            EXPECT_EQ(error.what(), c.text);
        }
    }
    // This folder exists, so it passes as an app, and the failure comes from reading its details.
    // Hence the other exception type.
    dir.write("Broken.app/Contents/MacOS/Broken", "no Info.plist");
    EXPECT_THROW(BundleImportService::importBundle(dir / "Broken.app"), BundleInfoError);
}

TEST_F(BundleImportServiceTest, ZipIsReadThroughTheZipReaderWhateverTheCase) {
    const auto zip = ZipService::zip(test::makeApp(dir, "Example.app"));
    const auto upper = dir / "Example.ZIP";
    fs::rename(zip, upper);

    const auto imported = BundleImportService::importBundle(upper);

    ASSERT_EQ(imported.kind(), ImportedBundle::Kind::zip);
    EXPECT_EQ(std::get<ImportedBundle::Zip>(imported.value).sourceURL, Url::fromFilePath(upper.string()));
    EXPECT_EQ(imported.bundleInfo().name, "Example");
}

TEST_F(BundleImportServiceTest, ArchiveGivesTheAppItsInfoPlistNames) {
    const auto archive = dir / "Example.xcarchive";
    // The application path is relative to the archive's Products folder:
    // "Applications/Example.app" means Products/Applications/Example.app inside the archive.
    dir.write("Example.xcarchive/Info.plist",
              plist("<dict><key>ApplicationProperties</key><dict><key>ApplicationPath</key>"
                    "<string>Applications/Example.app</string></dict></dict>"));

    // Used for two situations that must give the same error: the named app is missing, and the
    // named app is a link to somewhere else.
    const auto expectNoApp = [&] {
        try {
            BundleImportService::importArchive(archive);
            ADD_FAILURE() << "no app in the archive";
        } catch (const BundleImportService::ImportError& error) {
            EXPECT_EQ(error.what(), "No app found in archive at " + archive.string());
        }
    };
    expectNoApp();
    // A link that leads out of the archive does not count as its app.
    const auto elsewhere = test::makeApp(dir, "Elsewhere/Example.app");
    fs::create_directories(archive / "Products/Applications");
    fs::create_directory_symlink(elsewhere, archive / "Products/Applications/Example.app");
    expectNoApp();

    // Deletes the link and not the app it points to. Left in place, it would make the next call
    // write its files through the link, and the archive would still hold no app of its own.
    fs::remove(archive / "Products/Applications/Example.app");
    test::makeApp(dir, "Example.xcarchive/Products/Applications/Example.app");
    const auto imported = BundleImportService::importArchive(archive);
    ASSERT_EQ(imported.kind(), ImportedBundle::Kind::archivedApp);
    EXPECT_EQ(std::get<ImportedBundle::ArchivedApp>(imported.value).archiveURL.filePath(), archive.string());
    EXPECT_EQ(imported.bundleInfo().versionString, "1.2");

    EXPECT_THROW(BundleImportService::importArchive(dir / "None.xcarchive"), ArchiveExportError);
}

TEST_F(BundleImportServiceTest, DiskImageIsAttachedReadOnlyReadAndDetached) {
    test::makeApp(dir, "Volume/Example.app");
    // An entry beside the app that must not be mistaken for it, as found in images that offer a
    // shortcut for installing.
    dir.write("Volume/Applications", "a link to /Applications");
    tools.install("hdiutil", {{.whenArgs = {"info"}, .out = noImages},
                              {.whenArgs = {"attach"}, .out = attachOutput(volume)},
                              {.whenArgs = {"detach"}}});

    const auto imported = BundleImportService::importBundle(image);

    ASSERT_EQ(imported.kind(), ImportedBundle::Kind::dmg);
    EXPECT_EQ(std::get<ImportedBundle::Dmg>(imported.value).sourceURL, Url::fromFilePath(image.string()));
    const auto& info = imported.bundleInfo();
    EXPECT_EQ(info.identifier, "com.example.Example");
    // The icon is copied out of the image, which is gone afterwards.
    ASSERT_TRUE(info.appIcon);
    const fs::path icon = *info.appIcon->filePath();
    EXPECT_EQ(icon.extension(), ".icns");
    EXPECT_EQ(test::readFile(icon), "icns bytes");

    const auto calls = tools.calls("hdiutil");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_THAT(calls[0].argv, ElementsAre("info", "-plist"));
    // Mounted at a folder with a random name in the run's own folder, which names it for a later
    // run should this one be killed.
    EXPECT_THAT(calls[1].argv, ElementsAre("attach", image.string(), "-plist", "-nobrowse", "-readonly",
                                           "-mountrandom", TemporaryDirectory::path().string()));
    // Detaches the mount point that `attach` reported, not the folder it was told to mount under;
    // with a random name the two differ.
    EXPECT_THAT(calls[2].argv, ElementsAre("detach", volume.string(), "-force"));
}

TEST_F(BundleImportServiceTest, AlreadyAttachedImageIsReusedAndStaysMounted) {
    test::makeApp(dir, "Volume/Example.app");
    // No answer is given for "attach" since none should be needed. "detach" has one, so that a
    // wrong detach would be recorded and show up in the list of verbs.
    tools.install("hdiutil",
                  {{.whenArgs = {"info"}, .out = infoOutput(image, volume)}, {.whenArgs = {"detach"}}});
    std::vector<std::string> lines;
    // The sink refers to the local `lines`, so it has to be reset before that vector goes out of
    // scope.
    Log::setSink([&](std::string_view, std::string_view level, std::string_view message) {
        lines.push_back(std::string(level) + ": " + std::string(message));
    });

    EXPECT_EQ(DMGService::extractBundleInfo(image).name, "Example");
    Log::setSink({});

    EXPECT_THAT(verbs(tools.calls("hdiutil")), ElementsAre("info")) << "the user's mount is left alone";
    EXPECT_THAT(lines,
                testing::Contains("info: Reusing existing mount at " + volume.string() + " for Example.DMG"));
}

TEST_F(BundleImportServiceTest, AnImageAttachedUnderAnotherSpellingOfItsPathIsReusedToo) {
    test::makeApp(dir, "Volume/Example.app");
    // The link points to the folder that contains it, so link/Example.DMG and Example.DMG are the
    // same file under two paths.
    fs::create_directory_symlink(dir.path(), dir / "link");
    struct Case {
        fs::path listed; // as `hdiutil info` names the attached image
        fs::path given;  // as the import is asked for it
    };
    const std::string folder = dir.path().string();
    for (const Case& c : {Case{folder + "/./Example.DMG", image}, Case{folder + "//Example.DMG", image},
                          Case{dir / "link/Example.DMG", image}, Case{image, folder + "/link/.//Example.DMG"},
                          Case{image, folder + "/Volume/../Example.DMG"}}) {
        SCOPED_TRACE(c.listed.string() + " / " + c.given.string());
        // Attaching and detaching are answered as well. If two spellings were taken for different
        // images, the import would still succeed, and only the verbs "attach" and "detach" would
        // give it away.
        tools.install("hdiutil", {{.whenArgs = {"info"}, .out = infoOutput(c.listed, volume)},
                                  {.whenArgs = {"attach"}, .out = attachOutput(volume)},
                                  {.whenArgs = {"detach"}}});
        // Calls add up over the loop. With one call per round, the second round starts at 1 and
        // looks at the calls from index 1 on, which leaves just its own.
        const auto before = tools.calls("hdiutil").size();
        EXPECT_EQ(DMGService::extractBundleInfo(c.given).name, "Example");
        const auto calls = tools.calls("hdiutil");
        EXPECT_THAT(verbs({calls.begin() + static_cast<long>(before), calls.end()}), ElementsAre("info"))
            << "attached again, and the user's mount detached";
    }
}

// Piles up three troubles. The failing "info" must not stop the import, which goes on to attach;
// the link to an app outside the volume must not count as an app; and the failing "detach" is only
// logged, so the caller still learns the real cause, `noAppFound`.
TEST_F(BundleImportServiceTest, ImageWithoutAnAppFailsAndIsStillDetached) {
    fs::create_directories(volume);
    dir.write("Volume/README.txt", "read me");
    test::makeApp(dir, "Elsewhere/Other.app");
    fs::create_directory_symlink(dir / "Elsewhere/Other.app", volume / "Linked.app");
    tools.install("hdiutil", {{.whenArgs = {"info"}, .exitCode = 1},
                              {.whenArgs = {"attach"}, .out = attachOutput(volume)},
                              {.whenArgs = {"detach"}, .err = "busy", .exitCode = 16}});
    std::vector<std::string> errors;
    Log::setSink([&](std::string_view, std::string_view level, std::string_view message) {
        if (level == "error")
            errors.emplace_back(message);
    });

    try {
        BundleImportService::importBundle(image);
        ADD_FAILURE() << "an image without an app";
    } catch (const DMGService::DMGError& error) {
        EXPECT_EQ(error.kind(), DMGService::DMGError::Kind::noAppFound);
        EXPECT_STREQ(error.what(), "No .app bundle found in DMG");
    }
    Log::setSink({});
    EXPECT_THAT(verbs(tools.calls("hdiutil")), ElementsAre("info", "attach", "detach"));
    EXPECT_THAT(errors,
                ElementsAre("Failed to unmount DMG at " + volume.string() + ": Failed to unmount DMG: busy"));
}

TEST_F(BundleImportServiceTest, AttachFailuresNameTheirCause) {
    struct Case {
        test::StandInAnswer attach;
        std::string text;
        // The arguments expected for "detach". It stays empty when the output names nothing that
        // could be detached.
        std::vector<std::string> detached; // what is attached all the same
    };
    // From top to bottom: the tool fails, the output is a list where a dictionary is expected, an
    // entity names neither device nor mount point, and an entity names a device without a mount
    // point. In the last case something is attached even though the import fails, so /dev/disk7
    // has to be released.
    const std::vector<Case> cases{
        {{.err = "hdiutil: attach failed - not recognized", .exitCode = 1},
         "Failed to mount DMG: hdiutil exited with status 1: hdiutil: attach failed - not recognized",
         {}},
        {{.out = plist("<array/>")}, "Failed to mount DMG: Failed to parse hdiutil output", {}},
        {{.out = plist("<dict><key>system-entities</key><array><dict/></array></dict>")},
         "Failed to mount DMG: No mount point found in hdiutil output",
         {}},
        {{.out = plist("<dict><key>system-entities</key><array><dict><key>dev-entry</key>"
                       "<string>/dev/disk7</string></dict></array></dict>")},
         "Failed to mount DMG: No mount point found in hdiutil output",
         {"/dev/disk7"}},
    };
    for (const auto& c : cases) {
        StandIns local;
        auto attach = c.attach;
        attach.whenArgs = {"attach"};
        local.install("hdiutil", {{.whenArgs = {"info"}, .out = noImages}, attach, {.whenArgs = {"detach"}}});
        try {
            DMGService::extractBundleInfo(image);
            ADD_FAILURE() << c.text;
        } catch (const DMGService::DMGError& error) {
            EXPECT_EQ(error.what(), c.text);
        }
        std::vector<std::string> detached;
        for (const auto& call : local.calls("hdiutil"))
            if (call.argv.at(0) == "detach")
                detached.push_back(call.argv.at(1));
        EXPECT_EQ(detached, c.detached) << c.text;
    }
}

TEST_F(BundleImportServiceTest, OfSeveralAppsTheFirstByNameIsImported) {
    // Made in an order unlike the names', so that the listing order of the folder cannot pass for it.
    for (const std::string name : {"Tools", "Zeta", "Beta", "Mover", "Alpha", "Gamma", "Kappa", "Delta"})
        test::makeApp(dir, "Volume/" + name + ".app");
    tools.install("hdiutil", {{.whenArgs = {"info"}, .out = noImages},
                              {.whenArgs = {"attach"}, .out = attachOutput(volume)},
                              {.whenArgs = {"detach"}}});
    // Asks the search directly first and then the whole import, which has to arrive at the same
    // app. Alpha was the fifth of the eight to be made, so neither the first nor the last one
    // created would pass.
    EXPECT_EQ(DMGService::findApp(volume), volume / "Alpha.app");
    EXPECT_EQ(BundleImportService::importBundle(image).bundleInfo().url.filePath(),
              (volume / "Alpha.app").string());
}

} // namespace
} // namespace tarvo
