/*
 * Checks that InfoPlistWriter merges string values into an existing property list and saves it as
 * XML. Python's plistlib makes the binary input and reads the result back, so the writer is not
 * judged by its own parser. The refusal cases go through failure(), which turns the thrown error
 * into text, and then check that the file on disk did not change.
 */
#include "TarvoCore/Services/InfoPlistWriter.hpp"

#include "TarvoCore/Services/PlistWriteError.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Writes a binary property list with python3's plistlib, and reads one back as JSON with each
// value's Python type, so the round trip is checked by an independent reader.
const char* writeBinary = R"py(import plistlib, sys
plistlib.dump({"CFBundleName": "Example", "CFBundleVersion": "42", "Count": 7,
               "SUFeedURL": {"nested": True}, "Flag": False, "Blob": b"\x00\x01"},
              open(sys.argv[1], "wb"), fmt=plistlib.FMT_BINARY))py";
// The type name goes along with the repr, so a value that changed type shows up even where its
// text looks alike, and bytes, which JSON cannot hold, still get through.
const char* readBack = R"py(import json, plistlib, sys
data = open(sys.argv[1], "rb").read()
value = plistlib.loads(data)
print(json.dumps({"xml": data.startswith(b"<?xml"),
                  "entries": {k: [type(v).__name__, repr(v)] for k, v in value.items()}})))py";

nlohmann::json python(const char* script, const fs::path& file) {
    const auto result = test::runChild({"python3", "-c", script, file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // writeBinary prints nothing, and parsing an empty string as JSON would throw, so that case
    // gives a null value.
    return result.out.empty() ? nlohmann::json() : nlohmann::json::parse(result.out);
}

std::string failure(const std::map<std::string, std::string>& values, const fs::path& file) {
    try {
        InfoPlistWriter::write(values, file);
    } catch (const PlistWriteError& error) {
        return error.what();
    }
    // Reached only when the write succeeds; the text differs from the messages expected below, so
    // an unexpected success fails the comparison.
    return "no error";
}

TEST(InfoPlistWriter, BinaryPlistKeepsOtherKeysAndComesBackAsXml) {
    test::TempDir dir;
    const auto file = dir / "Info.plist";
    python(writeBinary, file);

    // The three values cover replacing a dictionary with a string (SUFeedURL), adding a new key
    // (SUPublicEDKey) and turning the integer 7 into the string "eight" (Count).
    InfoPlistWriter::write(
        {{"SUFeedURL", "https://example.com/appcast.xml"}, {"SUPublicEDKey", "abc="}, {"Count", "eight"}},
        file);

    const auto back = python(readBack, file);
    EXPECT_TRUE(back["xml"]);
    EXPECT_EQ(back["entries"], nlohmann::json::parse(R"({
        "CFBundleName": ["str", "'Example'"], "CFBundleVersion": ["str", "'42'"],
        "Count": ["str", "'eight'"], "SUFeedURL": ["str", "'https://example.com/appcast.xml'"],
        "SUPublicEDKey": ["str", "'abc='"], "Flag": ["bool", "False"], "Blob": ["bytes", "b'\\x00\\x01'"]})"));
}

TEST(InfoPlistWriter, EmptyValuesRewriteTheSameContentAsXml) {
    test::TempDir dir;
    const auto file = dir / "Info.plist";
    python(writeBinary, file);
    const auto before = python(readBack, file);

    InfoPlistWriter::write({}, file);

    const auto after = python(readBack, file);
    EXPECT_FALSE(before["xml"]);
    EXPECT_TRUE(after["xml"]);
    EXPECT_EQ(after["entries"], before["entries"]);
}

TEST(InfoPlistWriter, RefusesMissingUnreadableAndNonDictionaryFilesLeavingThemAlone) {
    test::TempDir dir;
    const std::string array =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>";
    const auto arrayFile = dir.write("array.plist", array);
    const auto garbage = dir.write("garbage.plist", "not a property list");

    EXPECT_EQ(failure({{"K", "V"}}, dir / "missing.plist"), "Plist file not found");
    EXPECT_FALSE(fs::exists(dir / "missing.plist"));
    EXPECT_EQ(failure({{"K", "V"}}, arrayFile), "Plist has unexpected format");
    EXPECT_EQ(test::readFile(arrayFile), array);
    // Only the start is compared, as the rest of the message varies with the cause.
    EXPECT_THAT(failure({{"K", "V"}}, garbage), testing::StartsWith("Failed to read plist: "));
    EXPECT_EQ(test::readFile(garbage), "not a property list");
}

} // namespace
} // namespace tarvo
