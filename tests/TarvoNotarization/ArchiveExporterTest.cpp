#include "TarvoNotarization/ArchiveExporter.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"
#include "TarvoNotarization/Scenarios.hpp"
#include "support/ChildProcess.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

namespace tarvo {
namespace {

using test::StandIns;
using testing::ElementsAre;
using Signing = ArchiveExporter::Signing;

const std::string teamID = "ABCDE12345";

Signing automatic() { return {Signing::Automatic{}}; }
Signing automaticWithKey() {
    const std::string key = "private key";
    return {Signing::Automatic{
        ASCAuthenticationKey("ABC123DEFG", "issuer-1", SecretBytes({key.begin(), key.end()}))}};
}
Signing manual(std::map<std::string, std::string> profiles) {
    return {Signing::Manual{"Developer ID Application: Jane Doe (ABCDE12345)", std::move(profiles)}};
}

/// The property list as python3's plistlib reads it, as JSON.
nlohmann::json readWithPlistlib(const std::filesystem::path& plist) {
    const auto result = test::runChild(
        {"python3", "-c",
         "import json, plistlib, sys; print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))",
         plist.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

/// The export folders in the process's temporary folder, which the tests of this executable share.
std::set<std::filesystem::path> allExportFolders() {
    std::set<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(TemporaryDirectory::path()))
        if (entry.path().filename().string().starts_with("TarvoExport-"))
            folders.insert(entry.path());
    return folders;
}

class ArchiveExporterTest : public testing::Test {
protected:
    StandIns tools;
    test::TempDir dir;
    std::filesystem::path archive = dir.write("Foo.xcarchive/Info.plist", "").parent_path();
    const std::set<std::filesystem::path> earlierExports = allExportFolders();

    /// The export folders this test made.
    std::vector<std::filesystem::path> exportFolders() const {
        std::vector<std::filesystem::path> made;
        for (const auto& folder : allExportFolders())
            if (!earlierExports.contains(folder))
                made.push_back(folder);
        return made;
    }

    void installExport(std::vector<std::string> entries = {"Foo.app"}) {
        test::StandInAnswer answer{.whenArgs = {"-exportArchive"}};
        answer.extra = {{"action", "export-app"}, {"exportEntries", entries}};
        tools.install("xcodebuild", {answer}, "acting-stand-in");
    }

    test::StandInCall onlyCall() {
        const auto calls = tools.calls("xcodebuild");
        EXPECT_EQ(calls.size(), 1u);
        return calls.at(0);
    }
};

TEST_F(ArchiveExporterTest, AutomaticSigningAllowsProvisioningUpdates) {
    installExport();
    const auto app = ArchiveExporter::exportArchive(archive, teamID, automatic());

    const auto call = onlyCall();
    const std::filesystem::path folder = call.argv.at(4);
    EXPECT_TRUE(folder.filename().string().starts_with("TarvoExport-"));
    EXPECT_EQ(folder.parent_path(), TemporaryDirectory::path());
    EXPECT_THAT(call.argv,
                ElementsAre("-exportArchive", "-archivePath", archive.string(), "-exportPath",
                            folder.string(), "-exportOptionsPlist", (folder / "ExportOptions.plist").string(),
                            "-allowProvisioningUpdates"));
    EXPECT_EQ(app, folder / "Foo.app");
    EXPECT_EQ(readWithPlistlib(folder / "ExportOptions.plist"),
              (nlohmann::json{{"destination", "export"},
                              {"method", "developer-id"},
                              {"teamID", teamID},
                              {"signingStyle", "automatic"}}));
}

TEST_F(ArchiveExporterTest, AutomaticSigningWithKeyPassesAuthenticationOptions) {
    installExport();
    ArchiveExporter::exportArchive(archive, teamID, automaticWithKey());

    const auto call = onlyCall();
    ASSERT_EQ(call.argv.size(), 14u);
    const std::filesystem::path keyPath = call.argv[9];
    EXPECT_THAT(std::vector(call.argv.begin() + 7, call.argv.end()),
                ElementsAre("-allowProvisioningUpdates", "-authenticationKeyPath", keyPath.string(),
                            "-authenticationKeyID", "ABC123DEFG", "-authenticationKeyIssuerID", "issuer-1"));
    EXPECT_EQ(keyPath.filename(), "AuthKey_ABC123DEFG.p8");
    EXPECT_EQ(call.modes.at(keyPath.string()), "0o600");
    EXPECT_EQ(call.modes.at(keyPath.parent_path().string()), "0o700");
    EXPECT_EQ(call.contents.at(keyPath.string()), "private key");
    EXPECT_FALSE(std::filesystem::exists(keyPath.parent_path()));
    // The key never goes into the export options.
    EXPECT_EQ(readWithPlistlib(std::filesystem::path(call.argv[6])).dump().find("ABC123DEFG"),
              std::string::npos);
}

TEST_F(ArchiveExporterTest, KeyFolderIsRemovedWhenExportFails) {
    tools.install("xcodebuild", {{.err = "error: exportArchive failed", .exitCode = 70}});
    EXPECT_THROW(ArchiveExporter::exportArchive(archive, teamID, automaticWithKey()), ArchiveExportError);
    const std::filesystem::path keyPath = onlyCall().argv.at(9);
    EXPECT_FALSE(std::filesystem::exists(keyPath.parent_path()));
    EXPECT_TRUE(exportFolders().empty());
}

TEST_F(ArchiveExporterTest, ManualSigningNamesCertificateAndProfiles) {
    struct Case {
        std::map<std::string, std::string> profiles;
        nlohmann::json expected;
    } cases[] = {
        {{{"com.example.foo", "Foo Developer ID"}, {"com.example.foo.helper", "Helper Profile"}},
         {{"destination", "export"},
          {"method", "developer-id"},
          {"teamID", teamID},
          {"signingStyle", "manual"},
          {"signingCertificate", "Developer ID Application: Jane Doe (ABCDE12345)"},
          {"provisioningProfiles",
           {{"com.example.foo", "Foo Developer ID"}, {"com.example.foo.helper", "Helper Profile"}}}}},
        {{},
         {{"destination", "export"},
          {"method", "developer-id"},
          {"teamID", teamID},
          {"signingStyle", "manual"},
          {"signingCertificate", "Developer ID Application: Jane Doe (ABCDE12345)"}}},
    };
    for (const auto& c : cases) {
        StandIns local;
        test::StandInAnswer answer;
        answer.extra = {{"action", "export-app"}};
        local.install("xcodebuild", {answer}, "acting-stand-in");
        ArchiveExporter::exportArchive(archive, teamID, manual(c.profiles));
        const auto calls = local.calls("xcodebuild");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].argv.size(), 7u);
        EXPECT_EQ(readWithPlistlib(std::filesystem::path(calls[0].argv.at(6))), c.expected);
    }
}

TEST_F(ArchiveExporterTest, MissingArchiveFailsBeforeAnyFolderIsMade) {
    try {
        ArchiveExporter::exportArchive(dir.path() / "Gone.xcarchive", teamID, automatic());
        FAIL();
    } catch (const ArchiveExportError& error) {
        EXPECT_EQ(error.kind(), ArchiveExportError::Kind::archiveNotFound);
        EXPECT_EQ(std::string(error.what()),
                  "Archive not found at " + (dir.path() / "Gone.xcarchive").string());
    }
    EXPECT_TRUE(exportFolders().empty());
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(ArchiveExporterTest, FailureMessageTakesStandardErrorThenOutput) {
    struct Case {
        test::MessageCase streams;
        ArchiveExportError::Kind kind;
    };
    const std::string needsProfile = "error: exportArchive: \"Foo.app\" requires a provisioning profile with "
                                     "the Sign in with Apple feature.";
    const Case cases[] = {
        {{"profile needed", "out", needsProfile, needsProfile},
         ArchiveExportError::Kind::provisioningProfileRequired},
        {{"other failure", "out", "error: No signing certificate", "error: No signing certificate"},
         ArchiveExportError::Kind::exportFailed},
        {{"empty error still wins", "requires a provisioning profile", "", ""},
         ArchiveExportError::Kind::exportFailed},
        {{"output when error not collected", "requires a provisioning profile", std::nullopt,
          "requires a provisioning profile"},
         ArchiveExportError::Kind::provisioningProfileRequired},
        {{"match is case-sensitive", "out", "Requires A Provisioning Profile",
          "Requires A Provisioning Profile"},
         ArchiveExportError::Kind::exportFailed},
        {{"neither collected", std::nullopt, std::nullopt, "Unknown error"},
         ArchiveExportError::Kind::exportFailed},
    };
    for (const auto& c : cases) {
        StandIns local;
        local.install("xcodebuild", {test::failingAnswer(c.streams)}, "acting-stand-in");
        const std::string& expected = c.streams.message;
        try {
            ArchiveExporter::exportArchive(archive, teamID, automatic());
            ADD_FAILURE() << c.streams.name;
        } catch (const ArchiveExportError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.streams.name;
            EXPECT_EQ(error.message(), expected) << c.streams.name;
            EXPECT_EQ(std::string(error.what()), "Export failed: " + expected) << c.streams.name;
        }
    }
}

TEST_F(ArchiveExporterTest, ExportMustHoldExactlyOneApp) {
    installExport({});
    try {
        ArchiveExporter::exportArchive(archive, teamID, automatic());
        FAIL();
    } catch (const ArchiveExportError& error) {
        EXPECT_EQ(error.kind(), ArchiveExportError::Kind::appNotFound);
        EXPECT_STREQ(error.what(), "xcodebuild produced no .app in the export of Foo.xcarchive");
    }
    installExport({"Foo.APP"});
    EXPECT_THROW(ArchiveExporter::exportArchive(archive, teamID, automatic()), ArchiveExportError);

    installExport({"Foo.app", "Bar.app", "Baz.APP"});
    try {
        ArchiveExporter::exportArchive(archive, teamID, automatic());
        FAIL();
    } catch (const ArchiveExportError& error) {
        EXPECT_EQ(error.kind(), ArchiveExportError::Kind::unexpectedExportLayout);
        EXPECT_EQ(error.appCount(), 2);
        EXPECT_EQ(std::string(error.what()), "xcodebuild produced 2 top-level .app bundles at " +
                                                 error.path().string() + "; expected exactly one");
    }
    // A failed export takes its folder with it.
    EXPECT_TRUE(exportFolders().empty());
}

TEST_F(ArchiveExporterTest, FindsAppThroughApplicationPath) {
    auto infoPlist = [](const std::string& properties) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + properties +
               "</dict></plist>";
    };
    const std::string path = "<key>ApplicationProperties</key><dict><key>ApplicationPath</key><string>";
    dir.write("Foo.xcarchive/Info.plist", infoPlist(path + "Applications/Foo.app</string></dict>"));
    EXPECT_EQ(ArchiveExporter::appURL(archive), archive / "Products/Applications/Foo.app");

    const std::string missing[] = {
        infoPlist(""),
        infoPlist("<key>ApplicationProperties</key><dict/>"),
        infoPlist("<key>ApplicationProperties</key><string>x</string>"),
        infoPlist(
            "<key>ApplicationProperties</key><dict><key>ApplicationPath</key><integer>1</integer></dict>"),
        infoPlist(path + "/Applications/Foo.app</string></dict>"),
        infoPlist(path + "Applications/../../../Foo.app</string></dict>"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
        "not a plist",
    };
    for (const auto& contents : missing) {
        dir.write("Foo.xcarchive/Info.plist", contents);
        try {
            ArchiveExporter::appURL(archive);
            ADD_FAILURE() << contents;
        } catch (const ArchiveExportError& error) {
            EXPECT_EQ(error.kind(), ArchiveExportError::Kind::missingApplicationPath) << contents;
            EXPECT_EQ(std::string(error.what()),
                      "Archive at " + archive.string() + " is missing ApplicationPath in Info.plist");
        }
    }
    EXPECT_THROW(ArchiveExporter::appURL(dir.path() / "Gone.xcarchive"), ArchiveExportError);

    // An Info.plist that is a FIFO is never opened for reading: no writer would ever come.
    std::filesystem::create_directories(dir.path() / "Pipe.xcarchive");
    ASSERT_EQ(::mkfifo((dir.path() / "Pipe.xcarchive/Info.plist").c_str(), 0600), 0);
    EXPECT_THROW(ArchiveExporter::appURL(dir.path() / "Pipe.xcarchive"), ArchiveExportError);
}

} // namespace
} // namespace tarvo
