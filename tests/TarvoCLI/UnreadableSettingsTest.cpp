// What every command that reads the settings does with what it cannot read: it says so, naming
// what it could not read, ends unsuccessfully, and leaves the file as it was, byte for byte.

#include "ServiceBackedRunner.hpp"

#include "Platform/PreferencesSuite.hpp"
#include "support/SettingsFixture.hpp"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

// Reads in binary mode, so that no byte is translated on the way. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, since opening a stream does not. The stream is a temporary
// that closes at the end of its statement, so the bytes are in the file when this returns.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The trace of a failed case prints the enumerator as its number: 0 is damagedFile, 3 is
// itemOfAnotherType.
enum class Fixture { damagedFile, newerApp, undecodableReleaseSettings, itemOfAnotherType };

/// Installs the settings file of `fixture`; returns what a reader must say of it.
std::string install(Fixture fixture) {
    const PreferencesSuite suite = PreferencesSuite::standard();
    switch (fixture) {
    case Fixture::damagedFile:
        writeFile(suite.path(), "this is no property list\n");
        return "The Tarvo settings file " + suite.path().string() + " cannot be read";
    case Fixture::newerApp:
        installSettingsWithANewerApp();
        return "The stored self-hosted app com.example.Newer cannot be read (it was written by a newer "
               "version "
               "of Tarvo, or is damaged)";
    case Fixture::undecodableReleaseSettings: {
        // The app entry is installed first and the release settings are added beside it under
        // their own key. showRelease then meets both, and the expected text names the release
        // settings.
        installSettingsWithANewerApp();
        // This parses as JSON, but dmgEnabled holds a text where release settings hold true or
        // false, so decoding fails on the type and not on the syntax.
        const std::string settings =
            R"({"codesignIdentity":{"name":"Developer ID Application: Ada","hash":"AB"},"keychainProfile":"p","dmgEnabled":"always"})";
        PreferencesSuite::standard().setData("releaseSettings.com.example.Newer",
                                             PropertyList::Data(settings.begin(), settings.end()));
        return "The stored value releaseSettings.com.example.Newer in the Tarvo settings cannot be read";
    }
    case Fixture::itemOfAnotherType:
        PreferencesSuite::standard().setString("localApps", "a text where a list belongs");
        return "The stored value localApps in the Tarvo settings cannot be read";
    }
    // No enumerator gets here. A new one needs its own case above: the empty string returned here
    // is found in whatever a command prints, so the check for it would pass without proving
    // anything.
    return {};
}

} // namespace

TEST(UnreadableSettings, EveryReaderSaysWhatItCannotReadAndWritesNothingOverIt) {
    struct Case {
        Fixture fixture;
        std::vector<std::string> arguments;
    };
    const std::vector<std::string> showRelease = {"config", "show", "release", "-b", "com.example.Newer"};
    const std::vector<std::string> showS3 = {"config", "show", "s3", "-b", "com.example.Newer"};
    const std::vector<std::string> setS3 = {"config",           "set", "s3", "bucket", "elsewhere", "-b",
                                            "com.example.Newer"};
    const std::vector<std::string> releasesList = {"releases", "list", "-b", "com.example.Newer"};
    const std::vector<std::string> appsList = {"apps", "list"};
    // The rows are chosen pairs, not every fixture with every command. The setS3 rows are the ones
    // whose command is meant to write, so they put the file most at risk.
    const Case cases[] = {
        {Fixture::damagedFile, appsList},
        {Fixture::damagedFile, showRelease},
        {Fixture::damagedFile, showS3},
        {Fixture::damagedFile, setS3},
        {Fixture::damagedFile, releasesList},
        {Fixture::newerApp, showS3},
        {Fixture::newerApp, setS3},
        {Fixture::newerApp, releasesList},
        {Fixture::undecodableReleaseSettings, showRelease},
        {Fixture::itemOfAnotherType, appsList},
        {Fixture::itemOfAnotherType, showS3},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& argument : c.arguments)
            command += argument + " ";
        SCOPED_TRACE(command + "with fixture " + std::to_string(static_cast<int>(c.fixture)));
        // The fixtures that set a single key add it to the suite as it stands, so the file of the
        // case before has to go first.
        std::filesystem::remove(PreferencesSuite::standard().path());
        ServiceBackedRunner runner(/*signedIn=*/false);
        const std::string told = install(c.fixture);
        // Taken after both the runner and the fixture are set up, so that the comparison at the
        // end covers the command alone.
        const std::string before = fileBytes(PreferencesSuite::standard().path());

        const auto result = runner.run(c.arguments);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(told));
        // These are the answers for settings that hold nothing. One of them here would mean that a
        // failed read was taken for an absent value.
        for (const char* none : {"Not configured", "not found", "No local apps found", "No apps found"})
            EXPECT_THAT(result.out + result.err, Not(HasSubstr(none)));
        EXPECT_EQ(fileBytes(PreferencesSuite::standard().path()), before);
    }
}
