/*
 * Exercises BundleInfo::read on bundles written to a temporary directory, from finding
 * Contents/Info.plist through the size and format checks to the keys, the build number and the
 * icon. writeBundle turns a JSON description into a plist, and readError reduces a read to its
 * message, so tables of cases can compare plain strings. A bad required key ends the read with an
 * error, while a bad icon or Sparkle key just leaves its field unset or false. The closing test
 * covers the JSON form of the same type.
 */
#include "Models/BundleInfo.hpp"
#include "Models/BundleInfoError.hpp"

#include "Samples.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Chooses the plistlib output format and also serves as the test parameter, so the parameterised
// tests run against both encodings.
enum class Form { xml, binary };

// Writes `plist` (a JSON description: strings, integers, booleans, arrays, objects) as
// Contents/Info.plist of a bundle through python3's plistlib, so the reader meets files that an
// independent writer made.
fs::path writeBundle(const test::TempDir& dir, const Json& plist, Form form,
                     const std::string& name = "Sample.app") {
    const fs::path bundle = dir / name;
    fs::create_directories(bundle / "Contents");
    // The JSON arrives on stdin and the target path in argv, so neither has to be quoted inside
    // the Python source.
    const std::string script = "import json, plistlib, sys\n"
                               "value = json.load(sys.stdin)\n"
                               "with open(sys.argv[1], 'wb') as f:\n"
                               "    plistlib.dump(value, f, fmt=plistlib.FMT_" +
                               std::string(form == Form::xml ? "XML" : "BINARY") + ")\n";
    test::ChildOptions options;
    options.input = plist.dump();
    auto result =
        test::runChild({"python3", "-c", script, (bundle / "Contents" / "Info.plist").string()}, options);
    // ASSERT_EQ cannot be used in a function that returns a value. A failed script is therefore
    // recorded with its stderr, and the path is returned all the same.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return bundle;
}

// Holds the five required keys with valid values and no icon or Sparkle keys. Tests start from it
// and remove or replace one entry, so a failure can be traced to that entry. CFBundleVersion has
// to stay a string.
Json completePlist() {
    return {{"CFBundleName", "Sample"},
            {"CFBundleIdentifier", "com.example.Sample"},
            {"CFBundleVersion", "42"},
            {"CFBundleShortVersionString", "1.2.3"},
            {"LSMinimumSystemVersion", "15.0"}};
}

// Returns the error text, or the word "read" on success, so an unexpected success shows up as a
// text mismatch. Other exception types are not caught and fail the test.
std::string readError(const fs::path& bundle) {
    try {
        BundleInfo::read(Url::fromFilePath(bundle.string(), true));
    } catch (const BundleInfoError& error) {
        return error.what();
    }
    return "read";
}

class BundleInfoRead : public ::testing::TestWithParam<Form> {
protected:
    // GoogleTest builds a new fixture object for each test and parameter, so bundles of the XML
    // run are not seen by the binary run.
    test::TempDir dir;
};

TEST_P(BundleInfoRead, ReadsEveryKeyOfAValidBundle) {
    auto plist = completePlist();
    plist["CFBundleIconFile"] = "MyIcon.icns";
    // An empty key is kept as an empty string rather than treated as absent, unlike an empty
    // SUFeedURL, which gives no URL.
    plist["SUPublicEDKey"] = "";
    plist["SUFeedURL"] = "https://example.com/appcast.xml";
    plist["SUEnableSystemProfiling"] = true;
    const auto bundle = writeBundle(dir, plist, GetParam());
    // The icon has to exist on disk, since a name in the plist without a matching file yields no
    // icon.
    dir.write("Sample.app/Contents/Resources/MyIcon.icns", "icns");

    const auto info = BundleInfo::read(Url::fromFilePath(bundle.string(), true));
    EXPECT_EQ(info.url, Url::fromFilePath(bundle.string(), true));
    EXPECT_EQ(info.name, "Sample");
    EXPECT_EQ(info.identifier, "com.example.Sample");
    EXPECT_EQ(info.id(), "com.example.Sample");
    EXPECT_EQ(info.version, 42);
    EXPECT_EQ(info.versionString, "1.2.3");
    EXPECT_EQ(info.versionDescription(), "1.2.3 (42)");
    EXPECT_EQ(info.minimumSystemVersion, "15.0");
    // Stops the test here if there is no icon, because the next check dereferences it.
    ASSERT_TRUE(info.appIcon);
    EXPECT_EQ(info.appIcon->filePath(), (bundle / "Contents/Resources/MyIcon.icns").string());
    EXPECT_EQ(info.sparklePublicEDKey, "");
    EXPECT_EQ(info.sparkleFeedURL, test::url("https://example.com/appcast.xml"));
    EXPECT_TRUE(info.sparkleEnableSystemProfiling);
}

TEST_P(BundleInfoRead, ReportsTheFirstFailingKeyInOrder) {
    const std::string invalidOnePointOh =
        "CFBundleVersion is \"1.0\", but Tarvo currently requires an integer build number. Set "
        "CURRENT_PROJECT_VERSION to an integer (e.g. 42) and keep your marketing version (e.g. 1.2.3) in "
        "CFBundleShortVersionString.";
    struct Case {
        const char* what;
        Json plist;
        std::string error;
    };
    // The keys are checked in the order name, identifier, build number, version string, minimum
    // system, and the first problem is the one reported. A value of the wrong type counts as
    // missing: CFBundleVersion as the integer 42 is refused, while the string "42" is accepted.
    const Case cases[] = {
        {"root is an array", Json::array({"a"}),
         "The bundle's Info.plist cannot be read: it does not hold a dictionary"},
        {"empty dictionary", Json::object(), "Missing CFBundleName in Info.plist"},
        {"no identifier", test::without(completePlist(), "CFBundleIdentifier"),
         "Missing CFBundleIdentifier in Info.plist"},
        {"name is a number", test::with(completePlist(), "CFBundleName", 3),
         "Missing CFBundleName in Info.plist"},
        {"version is a number", test::with(completePlist(), "CFBundleVersion", 42),
         "Missing CFBundleVersion in Info.plist"},
        // The build number is parsed before the later keys are looked at.
        {"bad version, no version string",
         test::without(test::with(completePlist(), "CFBundleVersion", "1.0"), "CFBundleShortVersionString"),
         invalidOnePointOh},
        {"no version string", test::without(completePlist(), "CFBundleShortVersionString"),
         "Missing CFBundleShortVersionString in Info.plist"},
        {"no minimum system", test::without(completePlist(), "LSMinimumSystemVersion"),
         "Missing LSMinimumSystemVersion in Info.plist"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one directory, so each needs its own bundle name: Case0.app, Case1.app
        // and so on.
        const auto bundle = writeBundle(dir, c.plist, GetParam(), "Case" + std::to_string(index++) + ".app");
        EXPECT_EQ(readError(bundle), c.error);
    }
}

// The lambda gives readable test names, such as
// Forms/BundleInfoRead.ReadsEveryKeyOfAValidBundle/Xml. GoogleTest needs these suffixes to be
// unique.
INSTANTIATE_TEST_SUITE_P(Forms, BundleInfoRead, ::testing::Values(Form::xml, Form::binary),
                         [](const auto& info) { return info.param == Form::xml ? "Xml" : "Binary"; });

TEST(BundleInfo, AMissingInfoPlistIsNoInfoDictionaryAndABrokenOneSaysItCannotBeRead) {
    test::TempDir dir;
    // A plist directly under the bundle is not looked at, so this gives the same error as a bundle
    // that does not exist.
    dir.write("Flat.app/Info.plist", "not where it belongs");
    EXPECT_EQ(readError(dir / "Flat.app"), "Bundle does not contain an Info.plist");
    EXPECT_EQ(readError(dir / "Missing.app"), "Bundle does not contain an Info.plist");

    dir.write("Broken.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    // Only the beginning is compared, because the rest is the parser's own wording. With a start
    // position of 0, rfind can match nowhere but at the front.
    EXPECT_EQ(readError(dir / "Broken.app").rfind("The bundle's Info.plist cannot be read: ", 0), 0u)
        << readError(dir / "Broken.app");
    // A folder at the plist's path does exist, so it is reported as unreadable and not as missing.
    fs::create_directories(dir / "Folder.app/Contents/Info.plist");
    EXPECT_EQ(readError(dir / "Folder.app"), "The bundle's Info.plist cannot be read: it is not a file");

    // The same bound as for an Info.plist taken out of a ZIP archive, checked before parsing: a
    // sparse file of a claimed 400 MB is refused without being read whole.
    const fs::path large =
        writeBundle(dir, completePlist(), Form::xml, "Large.app") / "Contents" / "Info.plist";
    fs::resize_file(large, 400'000'000);
    EXPECT_EQ(readError(dir / "Large.app"),
              "The bundle's Info.plist cannot be read: it is larger than 2 MiB");
    // The limit is inclusive: a file of exactly this size gets past the size check. The padding
    // after the XML may still upset the parser, so the test only rules out the size message.
    fs::resize_file(large, BundleInfo::maximumInfoPlistBytes);
    EXPECT_NE(readError(dir / "Large.app"),
              "The bundle's Info.plist cannot be read: it is larger than 2 MiB");
}

TEST(BundleInfo, BuildNumbersAreWholeDecimalIntegers) {
    // One optional sign and then decimal digits are accepted, within the range of a 64-bit signed
    // integer. Leading zeros do not mean octal, so 007 is 7, and one more than INT64_MAX gives no
    // value instead of wrapping. Surrounding spaces are not trimmed.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"42", 42},
        {"007", 7},
        {"+5", 5},
        {"-1", -1},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"1.0", std::nullopt},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"42 ", std::nullopt},
        {" 42", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa4\xd9\xa2", std::nullopt}, // Arabic-Indic digits
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseBuildNumber(text), expected) << '"' << text << '"';

    test::TempDir dir;
    const auto bundle = writeBundle(dir, test::with(completePlist(), "CFBundleVersion", "42 "), Form::xml);
    // The message quotes the value unchanged, so the trailing space that caused the refusal stays
    // visible.
    EXPECT_NE(readError(bundle).find("CFBundleVersion is \"42 \", but"), std::string::npos);
}

TEST(BundleInfo, IconAndOptionalKeysNeverFail) {
    test::TempDir dir;
    struct Case {
        const char* what;
        Json extra;
        const char* iconFile; // written under Contents/Resources
        std::optional<std::string> expectedIcon;
    };
    // CFBundleIconName is preferred to CFBundleIconFile, and AppIcon is used when neither is
    // present. The name is cut at its first dot, so My.App.Icon looks for My.icns. A name of only
    // dots leaves nothing to look for and does not fall back to AppIcon, even though that file
    // exists in this case.
    const Case cases[] = {
        {"icon name", {{"CFBundleIconName", "AppIcon"}}, "AppIcon.icns", "AppIcon.icns"},
        {"icon name wins",
         {{"CFBundleIconName", "Named"}, {"CFBundleIconFile", "File"}},
         "Named.icns",
         "Named.icns"},
        {"icon file missing", {{"CFBundleIconName", "AppIcon"}}, nullptr, std::nullopt},
        {"default name", Json::object(), "AppIcon.icns", "AppIcon.icns"},
        {"first piece", {{"CFBundleIconFile", "My.App.Icon"}}, "My.icns", "My.icns"},
        {"only dots", {{"CFBundleIconFile", "..."}}, "AppIcon.icns", std::nullopt},
        {"leaves the folder", {{"CFBundleIconFile", "../../../Outside"}}, nullptr, std::nullopt},
        {"absolute", {{"CFBundleIconName", "/tmp/Outside"}}, nullptr, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Icon" + std::to_string(index++) + ".app";
        auto plist = completePlist();
        plist.update(c.extra);
        const auto bundle = writeBundle(dir, plist, Form::binary, name);
        if (c.iconFile)
            dir.write(name + "/Contents/Resources/" + c.iconFile, "icns");
        // Called directly and not through readError, so an exception caused by an icon key fails
        // the test.
        const auto info = BundleInfo::read(Url::fromFilePath(bundle.string(), true));
        if (c.expectedIcon) {
            ASSERT_TRUE(info.appIcon);
            EXPECT_EQ(info.appIcon->filePath(), (bundle / "Contents/Resources" / *c.expectedIcon).string());
        } else {
            EXPECT_FALSE(info.appIcon);
        }
    }

    // A resource that links out of the bundle is no icon.
    dir.write("Outside.icns", "icns");
    const auto linked = writeBundle(dir, completePlist(), Form::xml, "Linked.app");
    fs::create_directories(linked / "Contents/Resources");
    fs::create_symlink(dir / "Outside.icns", linked / "Contents/Resources/AppIcon.icns");
    EXPECT_FALSE(BundleInfo::read(Url::fromFilePath(linked.string(), true)).appIcon);
    // Writing this file first creates the Resources folder the link below needs; writeBundle
    // accepts folders that already exist.
    dir.write("Inside.app/Contents/Resources/Real.icns", "icns");
    const auto inside = writeBundle(dir, completePlist(), Form::xml, "Inside.app");
    // The relative target resolves from the link's own folder to Real.icns, which is inside the
    // bundle, so the link is accepted.
    fs::create_symlink("Real.icns", inside / "Contents/Resources/AppIcon.icns");
    EXPECT_TRUE(BundleInfo::read(Url::fromFilePath(inside.string(), true)).appIcon);

    auto plist = completePlist();
    // Three unusable optional values: an empty URL, a number where text is expected, and the text
    // "YES" where a boolean is expected. The read succeeds, and the text is not converted to true.
    plist["SUFeedURL"] = "";
    plist["SUPublicEDKey"] = 5;
    plist["SUEnableSystemProfiling"] = "YES";
    const auto info = BundleInfo::read(
        Url::fromFilePath(writeBundle(dir, plist, Form::xml, "Optional.app").string(), true));
    EXPECT_FALSE(info.sparkleFeedURL);
    EXPECT_FALSE(info.sparklePublicEDKey);
    EXPECT_FALSE(info.sparkleEnableSystemProfiling);
}

TEST(BundleInfo, CodingWritesSevenKeysWithoutOptionals) {
    const auto info = test::bundleInfo();
    const auto encoded = json::encode(info);
    // Optionals that are unset leave no key at all, not a null.
    EXPECT_EQ(encoded.size(), 7u);
    EXPECT_EQ(encoded["url"], "file:///tmp/Sample.app/");
    EXPECT_EQ(json::decode<BundleInfo>(encoded), info);

    auto full = info;
    full.appIcon = test::url("file:///tmp/Sample.app/Contents/Resources/AppIcon.icns");
    full.sparklePublicEDKey = "key";
    full.sparkleFeedURL = test::url("https://example.com/appcast.xml");
    full.sparkleEnableSystemProfiling = true;
    EXPECT_EQ(json::decode<BundleInfo>(json::encode(full)), full);

    // Decoding accepts null for an optional and ignores keys it does not know.
    EXPECT_EQ(json::decode<BundleInfo>(test::with(test::with(encoded, "appIcon", nullptr), "extra", 1)),
              info);
    // Drops one of the seven keys at a time, which shows that decoding requires each of them.
    for (const auto& [key, value] : encoded.items())
        EXPECT_EQ(test::decodingError<BundleInfo>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound)
            << key;
    // An optional key may be absent, but a malformed value is still an error, and the path names
    // the key at fault.
    EXPECT_EQ(
        test::decodingError<BundleInfo>(test::with(encoded, "sparkleFeedURL", "not a url")).codingPathText(),
        "sparkleFeedURL");
}

} // namespace
} // namespace tarvo
