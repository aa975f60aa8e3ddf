#include "TarvoNotarization/ProvisioningProfile.hpp"

#include "Platform/Base64.hpp"
#include "Platform/PropertyList.hpp"
#include "TarvoNotarization/ProvisioningProfileError.hpp"
#include "TarvoNotarization/Scenarios.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace tarvo {
namespace {

using test::StandIns;
using testing::ElementsAre;
using Type = ProvisioningProfile::ProfileType;
using namespace std::chrono_literals;

std::filesystem::path fixture(const std::string& name) {
    return test::fixturesDir() / "TarvoNotarization" / name;
}

/// `security cms -D` answered by openssl, as the real tool decodes the envelope.
void installDecoder(StandIns& tools) {
    test::StandInAnswer answer{.whenArgs = {"cms", "-D"}};
    answer.extra = {{"action", "cms-decode"}};
    tools.install("security", {answer}, "acting-stand-in");
}

// Wraps key and value elements in a complete property list, so that a test can call parse()
// without running `security`. The entries are inserted as they are, so the caller must pass
// well-formed XML with special characters already escaped.
std::string plist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "</dict></plist>";
}

// Must equal the expiry date inside developer-id.provisionprofile, because the read test compares
// the two exactly and the export test steps around this moment by a second and a day.
std::chrono::system_clock::time_point fixtureExpiry() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(2208988800)); // 2040-01-01T00:00:00Z
}

// The cases fix which fact wins. A device count above zero means development, even with a
// Developer ID certificate or with all devices allowed: (3, true, none) is development, while (0,
// true, none) is enterprise. Without devices, one matching certificate anywhere in the list is
// enough. The match needs no colon after "Developer ID Application", since "Developer ID
// Applications Inc" counts, but it is case-sensitive, so "developer ID Application: Jane" falls
// through to App Store.
TEST(ProvisioningProfile, ClassifiesByCertificatesAndDevices) {
    const std::vector<std::string> developerID = {"Developer ID Application: Jane Doe (ABCDE12345)"};
    struct Case {
        long long devices;
        bool allDevices;
        std::vector<std::string> certificates;
        Type expected;
    } cases[] = {
        {0, false, developerID, Type::developerID},
        {3, false, developerID, Type::development},
        {3, true, {}, Type::development},
        {0, true, {}, Type::enterprise},
        {0, false, {}, Type::appStore},
        {0, false, {"Apple Development: Jane", "Developer ID Applications Inc"}, Type::developerID},
        {0, false, {"developer ID Application: Jane"}, Type::appStore},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProvisioningProfile::classify(c.devices, c.allDevices, c.certificates), c.expected)
            << c.devices << " " << c.allDevices << " " << c.certificates.size();
}

TEST(ProvisioningProfile, TypeNamesAndRawValues) {
    struct Case {
        Type type;
        const char* raw;
        const char* display;
    } cases[] = {
        {Type::development, "development", "Development"},
        {Type::developerID, "developerID", "Developer ID"},
        {Type::enterprise, "enterprise", "Enterprise (In-House)"},
        {Type::appStore, "appStore", "App Store"},
        {Type::unknown, "unknown", "unrecognized"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toString(c.type), c.raw);
        EXPECT_EQ(displayName(c.type), c.display);
        EXPECT_EQ(provisioningProfileTypeFromString(c.raw), c.type);
    }
    // Text that matches no raw value gives an empty optional, not Type::unknown, which has the raw
    // value "unknown" of its own. The lookup is case-sensitive: "developerID" is found and
    // "DeveloperID" is not.
    EXPECT_EQ(provisioningProfileTypeFromString("DeveloperID"), std::nullopt);
}

TEST(ProvisioningProfile, ReadsSignedProfileThroughSecurity) {
    StandIns tools;
    installDecoder(tools);
    const auto profile = ProvisioningProfile::read(fixture("developer-id.provisionprofile"));

    // The path must reach the tool unchanged after -i. The expectations below then show that the
    // tool's output, not the signed file itself, was parsed.
    EXPECT_THAT(tools.calls("security").at(0).argv,
                ElementsAre("cms", "-D", "-i", fixture("developer-id.provisionprofile").string()));
    EXPECT_EQ(profile.type(), Type::developerID);
    EXPECT_EQ(profile.name(), "Tarvo Developer ID");
    EXPECT_EQ(profile.teamIdentifier(), "ABCDE12345");
    EXPECT_EQ(profile.uuid(), "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(profile.provisionedDeviceCount(), 0);
    EXPECT_EQ(profile.expirationDate(), fixtureExpiry());
    // The second entry is not a certificate and is skipped.
    EXPECT_THAT(profile.certificateNames(), ElementsAre("Developer ID Application: Jane Doe (ABCDE12345)"));
}

TEST(ProvisioningProfile, AbsentFieldsTakeTheirDefaults) {
    // The team list is present but empty, so there is no first entry to take, and the result is
    // the same as for a missing key. The other fields are missing altogether.
    const auto profile = ProvisioningProfile::parse(plist("<key>TeamIdentifier</key><array/>"));
    EXPECT_EQ(profile.name(), "Unknown");
    EXPECT_EQ(profile.teamIdentifier(), std::nullopt);
    EXPECT_EQ(profile.uuid(), std::nullopt);
    EXPECT_EQ(profile.provisionedDeviceCount(), 0);
    EXPECT_EQ(profile.expirationDate(), std::nullopt);
    EXPECT_TRUE(profile.certificateNames().empty());
    // With no devices, no certificates and no all-devices flag, classification ends at its last
    // choice, App Store. Adding the flag alone, as below, is enough to make it enterprise.
    EXPECT_EQ(profile.type(), Type::appStore);

    EXPECT_EQ(ProvisioningProfile::parse(plist("<key>ProvisionsAllDevices</key><true/>")).type(),
              Type::enterprise);
}

// A missing field takes a default, but a field of the wrong type must stop the parse. If a device
// list given as plain text were treated as missing, it would count as 0 devices, and a development
// profile could pass for an App Store one. Lists are checked down to their items: one string among
// the byte strings refuses the whole certificate list.
TEST(ProvisioningProfile, MistypedFieldsAreRefusedByName) {
    const struct {
        const char* entry;
        const char* text;
    } cases[] = {
        {"<key>ExpirationDate</key><string>tomorrow</string>", "\"ExpirationDate\" is not a date"},
        {"<key>ProvisionedDevices</key><string>00008103-0001</string>",
         "\"ProvisionedDevices\" is not a list of texts"},
        {"<key>ProvisionedDevices</key><array><integer>1</integer></array>",
         "\"ProvisionedDevices\" is not a list of texts"},
        {"<key>TeamIdentifier</key><dict><key>a</key><string>ABCDE12345</string></dict>",
         "\"TeamIdentifier\" is not a list of texts"},
        {"<key>ProvisionsAllDevices</key><string>yes</string>", "\"ProvisionsAllDevices\" is not a boolean"},
        {"<key>DeveloperCertificates</key><string>x</string>",
         "\"DeveloperCertificates\" is not a list of byte strings"},
        {"<key>DeveloperCertificates</key><array><data>AA==</data><string>x</string></array>",
         "\"DeveloperCertificates\" is not a list of byte strings"},
        {"<key>UUID</key><integer>7</integer>", "\"UUID\" is not a text"},
        {"<key>Name</key><array/>", "\"Name\" is not a text"},
    };
    for (const auto& c : cases) {
        try {
            ProvisioningProfile::parse(plist(c.entry));
            ADD_FAILURE() << c.entry;
        } catch (const ProvisioningProfileError& error) {
            EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::invalidField) << c.entry;
            // The message is built around the field's name, so the UUID case reads: The
            // provisioning profile is not valid: its "UUID" is not a text.
            EXPECT_EQ(std::string(error.what()),
                      std::string("The provisioning profile is not valid: its ") + c.text + ".");
        }
    }
}

TEST(ProvisioningProfile, CertificatesCountOnlyInAListOfByteStrings) {
    // The DER file is encoded again because a property list in XML form holds bytes as base64 text
    // inside a data element.
    const std::string certificate =
        "<data>" + base64Encode(test::readFile(fixture("developer-id-certificate.der"))) + "</data>";
    const auto certificates = [](const std::string& items) {
        return ProvisioningProfile::parse(
            plist("<key>DeveloperCertificates</key><array>" + items + "</array>"));
    };
    // Three byte strings go in and two names come out: the middle one is no certificate and is
    // passed over without an error. The same certificate given twice is listed twice, so names are
    // neither merged nor reordered.
    const auto named = certificates(certificate + "<data>bm90IGEgY2VydGlmaWNhdGU=</data>" + certificate);
    EXPECT_THAT(named.certificateNames(), ElementsAre("Developer ID Application: Jane Doe (ABCDE12345)",
                                                      "Developer ID Application: Jane Doe (ABCDE12345)"));
    EXPECT_EQ(named.type(), Type::developerID);
}

TEST(ProvisioningProfile, MalformedAndUnreadableProfiles) {
    // The second text is a well-formed property list, but its root is an array. A profile has to
    // be a dictionary, so both texts end in the same error kind and message.
    for (const std::string& bytes :
         {std::string("not a property list"),
          std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")}) {
        try {
            ProvisioningProfile::parse(bytes);
            ADD_FAILURE() << bytes;
        } catch (const ProvisioningProfileError& error) {
            EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::malformedPlist);
            EXPECT_STREQ(error.what(), "Embedded provisioning profile is not a valid plist");
        }
    }

    // An empty error text counts as no error text here and gives way to the fixed message
    // "security cms failed". Storing notary credentials differs: there an empty error is kept as
    // the message. Code shared between the two must preserve that difference.
    const test::MessageCase cases[] = {
        {"error text", "", "security: failed to decode message", "security: failed to decode message"},
        {"no error collected", "", std::nullopt, "security cms failed"},
        {"an empty error", "", "", "security cms failed"},
    };
    for (const auto& c : cases) {
        StandIns tools;
        tools.install("security", {test::failingAnswer(c)}, "acting-stand-in");
        try {
            ProvisioningProfile::read(fixture("developer-id.provisionprofile"));
            ADD_FAILURE() << c.name;
        } catch (const ProvisioningProfileError& error) {
            EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::unreadable);
            EXPECT_EQ(std::string(error.what()),
                      "Could not read embedded provisioning profile: " + c.message);
        }
    }
    // Output that is not UTF-8 is no profile either, even when security exits with 0.
    StandIns tools;
    // The exit code of 0 rules out the failure path tested above, so read() must also check that
    // the output was collected before it parses it.
    tools.install("security", {test::uncollectedAnswer({}, 0)}, "acting-stand-in");
    try {
        ProvisioningProfile::read(fixture("developer-id.provisionprofile"));
        ADD_FAILURE() << "read";
    } catch (const ProvisioningProfileError& error) {
        EXPECT_STREQ(error.what(), "Could not read embedded provisioning profile: security cms answered "
                                   "with bytes that are not text");
    }
}

TEST(ProvisioningProfile, AppEmbeddingDevelopmentProfileIsNotDistributable) {
    StandIns tools;
    installDecoder(tools);
    test::TempDir dir;
    const auto app = dir.path() / "Foo.app";
    std::filesystem::create_directories(app / "Contents");
    // An app that embeds no profile passes, and the empty call list shows that `security` is not
    // even started for it.
    EXPECT_NO_THROW(ProvisioningProfile::assertDistributable(app));
    EXPECT_TRUE(tools.calls().empty());

    std::filesystem::copy_file(fixture("development.provisionprofile"),
                               app / "Contents/embedded.provisionprofile");
    try {
        ProvisioningProfile::assertDistributable(app);
        // FAIL() leaves the test at once, unlike ADD_FAILURE() in the loops, because the steps
        // that follow build on this one.
        FAIL();
    } catch (const ProvisioningProfileError& error) {
        EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::developmentProfileEmbedded);
        EXPECT_STREQ(
            error.what(),
            "This app embeds a Development provisioning profile (\"Tarvo Development\") that only allows 1 "
            "registered device to launch it. Shipping it would make the app unlaunchable for everyone else. "
            "Re-archive in Xcode with a Developer ID distribution profile (set Signing to \"Developer ID "
            "Application\" or use Distribute App > Developer ID), or pass the .xcodeproj / .xcarchive "
            "directly to `tarvo release` so xcodebuild handles export.");
    }

    // The development profile is still at this path, and copy_file reports an error for an
    // existing target unless it is told to overwrite. The same app then passes, so the refusal
    // depends on the embedded profile and not on the app.
    std::filesystem::copy_file(fixture("developer-id.provisionprofile"),
                               app / "Contents/embedded.provisionprofile",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_NO_THROW(ProvisioningProfile::assertDistributable(app));
}

TEST(ProvisioningProfile, DeviceCountIsPluralUnlessOne) {
    // Zero takes the plural like two does, so the wording has to test for exactly 1 and not for
    // "more than 1".
    for (const auto& [count, text] :
         {std::pair{0LL, "allows 0 registered devices to"}, std::pair{1LL, "allows 1 registered device to"},
          std::pair{2LL, "allows 2 registered devices to"}})
        EXPECT_THAT(ProvisioningProfileError::developmentProfileEmbedded("P", count).what(),
                    testing::HasSubstr(text));
}

TEST(ProvisioningProfile, DeveloperIDExportNeedsDeveloperIDProfileNotExpired) {
    StandIns tools;
    installDecoder(tools);
    const auto profile = ProvisioningProfile::read(fixture("developer-id.provisionprofile"));
    // The expiry moment itself still counts as usable: the check refuses only when the given time
    // is later than the expiry, as the call one second later shows.
    EXPECT_NO_THROW(profile.assertUsableForDeveloperIDExport(fixtureExpiry()));
    EXPECT_NO_THROW(profile.assertUsableForDeveloperIDExport(fixtureExpiry() - 24h));
    try {
        profile.assertUsableForDeveloperIDExport(fixtureExpiry() + 1s);
        FAIL();
    } catch (const ProvisioningProfileError& error) {
        EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::expired);
        // The expected date goes through formatDate() too, so this comparison holds in whatever
        // time zone the test runs.
        EXPECT_EQ(
            std::string(error.what()),
            "Provisioning profile \"Tarvo Developer ID\" expired on " +
                ProvisioningProfileError::formatDate(fixtureExpiry()) +
                ". Regenerate it at https://developer.apple.com/account/resources/profiles/list and pass the "
                "new file.");
    }

    // The kind is checked before the expiry.
    const auto appStore = ProvisioningProfile::parse(plist(
        "<key>Name</key><string>Store</string><key>ExpirationDate</key><date>2001-01-01T00:00:00Z</date>"));
    // This profile fails on both counts: it has no certificate, which makes it App Store, and its
    // date in 2001 lies before the 2040 date passed in. The error kind therefore reveals which
    // check ran first.
    try {
        appStore.assertUsableForDeveloperIDExport(fixtureExpiry());
        FAIL();
    } catch (const ProvisioningProfileError& error) {
        EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::wrongTypeForDeveloperID);
        EXPECT_STREQ(error.what(),
                     "Provisioning profile \"Store\" is a App Store profile, but `tarvo release` signs "
                     "for Developer ID distribution. Create a Developer ID Application profile at "
                     "https://developer.apple.com/account/resources/profiles/list and pass that file "
                     "with --provisioning-profile.");
    }
}

// A system clock that counts nanoseconds in 64 bits reaches only from 1677 to 2262, while a
// property list can hold dates far outside that. A plain conversion would overflow and could make
// an old profile look valid or a lasting one look expired. The dates below lie on both sides of
// those limits, and each must compare with the present as its calendar date does. TZ is set to UTC
// so that the expected texts are fixed.
TEST(ProvisioningProfile, ExpiryDatesBeyondTheClocksRangeStayOnTheirSideOfToday) {
    ::setenv("TZ", "UTC", 1);
    const std::string certificate = test::readFile(fixture("developer-id-certificate.der"));
    // In the binary form, which holds any date as seconds; the certificate makes it a Developer ID
    // profile.
    const auto withExpiry = [&](const PropertyList& date) {
        PropertyList::Dictionary entries;
        entries.set("Name", PropertyList::string("Old"));
        entries.set("ExpirationDate", date);
        // Without a Developer ID certificate, the export check would refuse the profile for its
        // type and never get to the date.
        entries.set("DeveloperCertificates",
                    PropertyList::array(
                        {PropertyList::data(PropertyList::Data(certificate.begin(), certificate.end()))}));
        const auto binary = PropertyList::dictionary(std::move(entries)).toBinary();
        return ProvisioningProfile::parse(std::string(binary.begin(), binary.end()));
    };
    // Gives noon UTC on a day as a property list date, which counts seconds from the start of
    // 2001. The subtraction moves the count there from 1970: for 2001-01-01 the days come to
    // 978307200 seconds, leaving 0 + 43200, which is 12:00. Working in double keeps years such as
    // 1 and 9999 clear of integer overflow.
    const auto at = [](int year, unsigned month, unsigned day) {
        const auto days = std::chrono::sys_days(std::chrono::year(year) / month / day).time_since_epoch();
        return PropertyList::date({std::chrono::duration<double>(days).count() - 978307200.0 + 12 * 3600});
    };
    const struct {
        const char* name;
        PropertyList date;
        const char* shown; // how the refusal shows the date; none: not expired
    } cases[] = {
        {"year 1", at(1, 1, 1), "Jan 1, 1 at 12:00 PM"},
        {"year 1600", at(1600, 6, 1), "Jun 1, 1600 at 12:00 PM"},
        {"a year before the clock's first", at(1677, 1, 1), "Jan 1, 1677 at 12:00 PM"},
        {"the clock's first year", at(1678, 1, 1), "Jan 1, 1678 at 12:00 PM"},
        {"the clock's last year", at(2262, 1, 1), nullptr},
        {"a year after the clock's last", at(2263, 1, 1), nullptr},
        {"year 9999", at(9999, 12, 31), nullptr},
        {"seconds beyond every year", PropertyList::date({1e300}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProvisioningProfile profile = withExpiry(c.date);
        // Stops the test if the date was dropped, because the next line dereferences the optional.
        // A date out of the clock's range must still be reported as present.
        ASSERT_TRUE(profile.expirationDate());
        EXPECT_EQ(*profile.expirationDate() < std::chrono::system_clock::now(), c.shown != nullptr);
        if (!c.shown) {
            EXPECT_NO_THROW(profile.assertUsableForDeveloperIDExport(std::chrono::system_clock::now()));
            continue;
        }
        try {
            profile.assertUsableForDeveloperIDExport(std::chrono::system_clock::now());
            ADD_FAILURE() << "taken as not expired";
        } catch (const ProvisioningProfileError& error) {
            EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::expired);
            // The refusal must show the true date, such as "Jun 1, 1600 at 12:00 PM", and not the
            // nearest moment the clock can hold.
            EXPECT_THAT(error.what(), testing::HasSubstr(std::string("expired on ") + c.shown + "."));
        }
    }
    // A date that is no number is no date.
    try {
        // NaN compares false with everything, so a check for "later than the expiry" would never
        // refuse it. It is therefore rejected while parsing, whereas 1e300 above is a number and
        // counts as a date far ahead.
        withExpiry(PropertyList::date({std::nan("")}));
        ADD_FAILURE() << "read";
    } catch (const ProvisioningProfileError& error) {
        EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::invalidField);
    }
    ::unsetenv("TZ");
}

TEST(ProvisioningProfile, ExpiryDateIsShownInLocalTime) {
    ::setenv("TZ", "America/New_York", 1);
    // New York is five hours behind UTC in winter, so midnight on January 1, 2040 becomes 7:00 PM
    // on the previous day, in the previous year.
    EXPECT_EQ(ProvisioningProfileError::formatDate(fixtureExpiry()), "Dec 31, 2039 at 7:00 PM");
    ::unsetenv("TZ");
}

TEST(ProvisioningProfile, InstallsIntoBothFoldersReplacingOldCopies) {
    const std::string uuid = "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B";
    const std::filesystem::path library = std::filesystem::path(std::getenv("HOME")) / "Library";
    const std::filesystem::path folders[] = {library / "MobileDevice/Provisioning Profiles",
                                             library / "Developer/Xcode/UserData/Provisioning Profiles"};
    test::TempDir dir;
    dir.write("old", "old profile");
    // The two folders start out differently: this one exists and holds an old copy under the same
    // name, while the first is not created here. Installing must cope with both, creating what is
    // missing and replacing what is there.
    std::filesystem::create_directories(folders[1]);
    std::filesystem::copy_file(dir / "old", folders[1] / (uuid + ".provisionprofile"));

    ProvisioningProfile::install(fixture("developer-id.provisionprofile"), uuid);

    const std::string expected = test::readFile(fixture("developer-id.provisionprofile"));
    for (const auto& folder : folders)
        EXPECT_EQ(test::readFile(folder / (uuid + ".provisionprofile")), expected) << folder;
}

TEST(ProvisioningProfile, AFailedInstallKeepsTheInstalledProfile) {
    const std::string uuid = "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B";
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("HOME")) / "Library/MobileDevice/Provisioning Profiles";
    std::filesystem::create_directories(folder);
    const auto installed = folder / (uuid + ".provisionprofile");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back.
    std::ofstream(installed) << "installed profile";
    test::TempDir dir;
    std::filesystem::create_directory(dir / "a folder");

    // The two sources fail in different ways: one does not exist, the other exists but is a
    // directory and cannot be copied as a file. Both must raise the filesystem's own error and
    // leave the old content whole, which rules out truncating or removing the target before the
    // new copy is complete.
    for (const auto& source : {dir / "missing.provisionprofile", dir / "a folder"}) {
        EXPECT_THROW(ProvisioningProfile::install(source, uuid), std::filesystem::filesystem_error) << source;
        EXPECT_EQ(test::readFile(installed), "installed profile");
    }
    // Nothing but the profile is left in the folder: no temporary copy.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(ProvisioningProfile, InstallRefusesUUIDThatIsNotCanonical) {
    test::TempDir dir;
    const auto victim = dir.write("victim", "keep me");
    const std::string home = std::getenv("HOME");
    // The UUID becomes a file name, so it must have the canonical form with hyphens and nothing
    // around it. A path that climbs out of the folder, a missing hyphen, empty text, a valid UUID
    // with a suffix, and one in braces are all refused.
    for (const std::string uuid :
         {"../../../victim", "0F3C2E4A5B6D4E7F8A9B0C1D2E3F4A5B", "",
          "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B/../x", "{0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B}"}) {
        try {
            ProvisioningProfile::install(fixture("developer-id.provisionprofile"), uuid);
            ADD_FAILURE() << uuid;
        } catch (const ProvisioningProfileError& error) {
            EXPECT_EQ(error.kind(), ProvisioningProfileError::Kind::invalidUUID) << uuid;
        }
    }
    // The UUID has to be checked before any folder is created. This needs a home directory that
    // had no Library folder when the test began.
    EXPECT_FALSE(std::filesystem::exists(home + "/Library"));
    EXPECT_EQ(test::readFile(victim), "keep me");
}

} // namespace
} // namespace tarvo
