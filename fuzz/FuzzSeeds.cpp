// Writes a few valid inputs for each fuzz target into <folder>/<target>/, made with the
// programs' own writers where there are some, so the fuzzers start from well-formed input.
//   FuzzSeeds <folder> <tests/fixtures folder>

#include "Appcast/AppcastEditor.hpp"
#include "Platform/PropertyList.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarvo::PropertyList;

// Root of all the output. It stays empty until main sets it, and seed builds its paths from it, so
// main must assign it before it calls any of the functions below.
fs::path folder;

// Writes one input to <folder>/<target>/<name>, creating the directories as needed. An existing
// file of that name is replaced, so a second run refreshes its own seeds and leaves other files
// alone, and two seeds of one target must not share a name.
void seed(const std::string& target, const std::string& name, std::string_view bytes) {
    fs::create_directories(folder / target);
    std::ofstream out(folder / target / name, std::ios::binary | std::ios::trunc);
    // The explicit length matters: binary lists and the first service record contain zero bytes,
    // which must not end the output.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Copies byte for byte without any conversion, so the string may hold zero bytes and need not be
// valid text.
std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Stream-buffer iterators take the bytes raw, whitespace included. A file that cannot be opened
// reads as an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Three lists whose top level differs: a dictionary, an array and a bare string. The first one
// also nests a dictionary in an array in a dictionary, to reach the readers' recursion.
std::vector<PropertyList> propertyLists() {
    PropertyList::Dictionary nested;
    // The characters take two, three and four bytes in UTF-8, and the last needs a surrogate pair
    // in UTF-16, so string lengths differ between the encodings.
    nested.set("name", PropertyList::string("Émile ✓ 😀"));
    nested.set("negative", PropertyList::integer(-42));
    // This is 2^64 - 1, which no signed 64-bit integer holds.
    nested.set("large", PropertyList::unsignedInteger(18446744073709551615ull));
    nested.set("real", PropertyList::real(3.25));
    nested.set("yes", PropertyList::boolean(true));
    nested.set("when", PropertyList::date(PropertyList::Date{700000000}));
    nested.set("bytes", PropertyList::data({0, 1, 2, 0xFF}));
    PropertyList::Dictionary top;
    top.set("CFBundleIdentifier", PropertyList::string("com.example.App"));
    top.set("CFBundleVersion", PropertyList::string("42"));
    top.set("list", PropertyList::array(
                        {PropertyList::dictionary(nested), PropertyList::array(), PropertyList::string("")}));
    return {PropertyList::dictionary(top), PropertyList::array({PropertyList::integer(1)}),
            PropertyList::string("plain")};
}

void propertyListSeeds() {
    int index = 0;
    for (const auto& list : propertyLists()) {
        ++index;
        seed("PropertyListBinaryFuzzer", "list-" + std::to_string(index), asText(list.toBinary()));
        seed("PropertyListXmlFuzzer", "list-" + std::to_string(index), list.toXml());
    }
    // Many elements that are one value: the writer shares it, so each costs the file a byte.
    // The seeds stay within the fuzzers' input size.
    seed("PropertyListBinaryFuzzer", "shared-value",
         asText(PropertyList::array(PropertyList::Array(30000, PropertyList::boolean(true))).toBinary()));
    // XML has no such sharing: every element is spelled out as <true/>, at least 7 bytes, so 6000
    // of them already take 42,000 bytes. Hence the lower count than in the binary seed.
    seed("PropertyListXmlFuzzer", "repeated-value",
         PropertyList::array(PropertyList::Array(6000, PropertyList::boolean(true))).toXml());
    PropertyList deep = PropertyList::integer(1);
    std::string deepXml = "<plist version=\"1.0\"><integer>1</integer></plist>";
    // Builds the same nesting twice, as a value and as text. Each pass wraps the value in one more
    // array, and puts an opening tag right before <integer> and a closing one right before
    // </plist>, so the tags stay balanced. After two passes the text reads
    // <array><array><integer>1</integer></array></array> inside the plist element. Both end with
    // maxDepth arrays around the integer, and follow that constant if it changes.
    for (int depth = 0; depth < PropertyList::maxDepth; ++depth) {
        deep = PropertyList::array({deep});
        deepXml.insert(deepXml.find("<integer>"), "<array>");
        deepXml.insert(deepXml.rfind("</plist>"), "</array>");
    }
    seed("PropertyListBinaryFuzzer", "deepest", asText(deep.toBinary()));
    seed("PropertyListXmlFuzzer", "deepest", deepXml);
}

void appcastSeeds() {
    // Takes the same arguments as the editor in AppcastFuzzer, so the seeds are feeds of the very
    // configuration that is fuzzed.
    tarvo::AppcastEditor editor("Example", *tarvo::Url::parse("https://downloads.example.com/"), true);
    tarvo::AppcastItem item{
        .title = "Version 1.0",
        .pubDate = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)),
        .releaseNotes = "# New\n\n- *faster* start\n\n```\ncode\n\nblock\n```\n",
        .enclosureURL = *tarvo::Url::parse("https://downloads.example.com/Example-1.0.dmg"),
        .enclosureLength = 123456,
        .version = 100,
        .shortVersionString = "1.0",
        .minimumSystemVersion = "12.0",
        .edSignature = "c2lnbmF0dXJl",
    };
    // No feed is passed in, so this result is a new one with a single item. It is also the base of
    // the later seeds here.
    const std::string one = editor.upsertItem(item, std::nullopt);
    seed("AppcastFuzzer", "one-item", one);
    // Both version numbers change, because an upsert replaces a stored item that has the same two;
    // with the old ones the feed would still hold one item.
    item.title = "Version 1.1 beta";
    item.version = 101;
    item.shortVersionString = "1.1";
    item.channel = "beta";
    item.isCritical = true;
    item.isPhasedRollout = true;
    seed("AppcastFuzzer", "two-items", editor.upsertItem(item, one));
    // Start tags of many attributes: the tree parser compares each with every earlier one, so
    // the fuzzer's time limit catches a mutation that gets such a tag past the first pass.
    const auto withAttributes = [&](const char* tag, int count) {
        // The names a0, a1 and so on are distinct, since XML forbids a repeated attribute on one
        // tag.
        std::string attributes;
        for (int index = 0; index < count; ++index)
            attributes += " a" + std::to_string(index) + "=\"\"";
        std::string feed = one;
        // The text goes in right after the tag's name, which is why callers pass "<enclosure"
        // without a closing bracket. The tag must occur in the feed, and its first occurrence is
        // the one extended.
        feed.insert(feed.find(tag) + std::string_view(tag).size(), attributes);
        return feed;
    };
    // With 6000 attributes, comparing each with all earlier ones makes about 18 million
    // comparisons.
    seed("AppcastFuzzer", "many-attributes", withAttributes("<enclosure", 6000));
    seed("AppcastFuzzer", "attributes-just-under-the-bound", withAttributes("<channel", 255));
}

void serviceRecordSeeds() {
    // The first byte picks the record (see ServiceRecordsFuzzer); the rest is the answer.
    const std::string release =
        R"({"id":"8C2B8E0A-9E77-4C54-9C6E-3F0C1D2A4B5C","title":"1.0","bundleVersion":100,)"
        R"("bundleVersionString":"1.0","releaseNotes":"Notes","minimumSystemVersion":"12.0",)"
        R"("fileSize":1234,"downloadURL":"https://example.com/a.dmg","channel":"beta",)"
        R"("isPhasedRollout":false,"isCritical":true,"isPublished":true,)"
        R"("createdAt":"2024-01-02T03:04:05Z","updatedAt":"2024-01-02T03:04:05.250Z"})";
    // Embeds the release above, so that decoding an app also goes through the nested release
    // records.
    const std::string app =
        R"({"id":"1C2B8E0A-9E77-4C54-9C6E-3F0C1D2A4B5C","name":"Example","bundleIdentifier":"com.example",)"
        R"("edDSAPublicKey":"key","iconURL":"https://example.com/i.png","appcastURL":"https://example.com/a.xml",)"
        R"("customDomain":"dl.example.com","stripeManagedPayments":false,"releases":[)" +
        release + "]}";
    const std::string product =
        R"({"id":"2C2B8E0A-9E77-4C54-9C6E-3F0C1D2A4B5C","name":"Pro","identifier":"pro","deviceLimit":3,)"
        R"("durationInSeconds":86400,"licenseCount":2,"createdAt":"2024-01-02T03:04:05Z"})";
    // Holds one activation and the product above, so that one answer covers the nested records
    // too.
    const std::string license =
        R"({"id":"3C2B8E0A-9E77-4C54-9C6E-3F0C1D2A4B5C","key":"ABCD-EFGH","customerEmail":"a@example.com",)"
        R"("activationCount":1,"activations":[{"id":"4C2B8E0A-9E77-4C54-9C6E-3F0C1D2A4B5C",)"
        R"("hardwareId":"hw","name":"Mac","createdAt":"2024-01-02T03:04:05Z"}],)"
        R"("createdAt":"2024-01-02T03:04:05Z","product":)" +
        product + R"(,"subscriptionState":{"state":"renewing","renews_at":"2025-01-02T03:04:05Z"}})";
    const std::string apiKey =
        R"({"id":"5C2B8E0A-9E77-4C54-9C6E-3F0C1D2A4B5C","name":"CI","scopes":["apps:read"],)"
        R"("createdAt":"2024-01-02T03:04:05Z","token":"tok"})";
    const std::string user =
        R"({"id":"6C2B8E0A-9E77-4C54-9C6E-3F0C1D2A4B5C","email":"a@example.com","name":"A"})";
    // The order must match the checkers table in ServiceRecordsFuzzer, because the position here
    // becomes the byte that picks the decoder. A record added or moved there needs the same change
    // here, or the answers reach the wrong decoders.
    const std::vector<std::string> answers = {
        app,
        "[" + app + "]",
        release,
        R"({"user":)" + user + R"(,"token":"secret"})",
        user,
        R"({"message":"Done"})",
        R"({"total":3,"daily":[{"date":"2024-01-02","downloads":3}]})",
        product,
        "[" + product + "]",
        R"({"stripeProductValid":true,"stripePriceValid":false})",
        license,
        "[" + license + "]",
        "[" + apiKey + "]",
        apiKey,
        R"({"error":true,"message":"Not found"})",
    };
    // The index is written as a raw byte, not as a digit. Answer 10, the license, starts with byte
    // 10, and 10 % 15 picks the eleventh checker, the one for LicenseResponse.
    for (std::size_t index = 0; index < answers.size(); ++index)
        seed("ServiceRecordsFuzzer", "record-" + std::to_string(index),
             std::string(1, static_cast<char>(index)) + answers[index]);
}

void s3Seeds() {
    seed(
        "S3ErrorDocumentFuzzer", "error",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code><Message>The specified key "
        "does not exist.</Message><Key>a b.xml</Key><RequestId>1</RequestId></Error>");
    // Well-formed XML with another root and no "Code" anywhere, so the fuzzer aborts if the reader
    // finds a code in it.
    seed("S3ErrorDocumentFuzzer", "not-an-error", "<ListBucketResult><Name>b</Name></ListBucketResult>");
}

// Writes one profile in both property-list forms, as the parser accepts either. The certificate is
// the one part taken from the fixtures.
void profileSeeds(const fs::path& fixtures) {
    const std::string certificate = readFile(fixtures / "TarvoNotarization" / "developer-id-certificate.der");
    PropertyList::Dictionary profile;
    profile.set("Name", PropertyList::string("Example Developer ID"));
    profile.set("UUID", PropertyList::string("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    profile.set("TeamIdentifier", PropertyList::array({PropertyList::string("ABCDE12345")}));
    profile.set("ExpirationDate", PropertyList::date(PropertyList::Date{1000000000}));
    profile.set("DeveloperCertificates",
                PropertyList::array({PropertyList::data({certificate.begin(), certificate.end()})}));
    seed("ProvisioningProfileFuzzer", "developer-id.xml", PropertyList::dictionary(profile).toXml());
    // Extends the same dictionary, so the XML seed above has to be written first to stay without a
    // device list.
    profile.set("ProvisionedDevices", PropertyList::array({PropertyList::string("00008020-0001")}));
    profile.set("ProvisionsAllDevices", PropertyList::boolean(false));
    seed("ProvisioningProfileFuzzer", "development.bplist",
         asText(PropertyList::dictionary(profile).toBinary()));
}

// The entries vary what the parser must cope with: mixed-case and short hashes, a line ending in
// CRLF, and a name with parentheses ahead of the final pair. The lines around them are not
// identities.
void identitySeeds() {
    seed("CodesignIdentitiesFuzzer", "listing",
         "Policy: Code Signing\n  Matching identities\n"
         "  1) 0123456789ABCDEF0123456789abcdef01234567 \"Developer ID Application: Jane Doe (ABCDE12345)\"\n"
         "  2) 89ABCDEF \"Apple Development: jane@example.com (Z9Y8X7W6V5)\"\r\n"
         "  3) 1111 \"Jane (Work) Doe (TEAM1)\"\n"
         "     3 valid identities found\n");
}

// Copies the stored fixtures in as seeds. Giving the iterator an error code makes a missing folder
// an empty loop instead of an exception.
void fixtureSeeds(const fs::path& fixtures) {
    std::error_code ignored;
    // A file called just .DS_Store has no extension in std::filesystem terms, so only names with
    // something before the dot, such as window.DS_Store, are taken.
    for (const auto& entry : fs::directory_iterator(fixtures / "DSStore", ignored))
        if (entry.path().extension() == ".DS_Store")
            seed("DSStoreReaderFuzzer", entry.path().filename().string(), readFile(entry.path()));
    // Feeds of other tools, with the parts the editor must keep though it does not model them.
    for (const auto& entry : fs::directory_iterator(fixtures / "Appcast", ignored))
        if (entry.path().extension() == ".xml")
            seed("AppcastFuzzer", entry.path().stem().string(), readFile(entry.path()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: FuzzSeeds <folder> <fixtures folder>\n");
        return 64;
    }
    // Has to come before the calls below, which all write under this folder. Beyond that they do
    // not depend on one another, except that fixture files may overwrite generated seeds.
    folder = argv[1];
    const fs::path fixtures = argv[2];
    propertyListSeeds();
    appcastSeeds();
    serviceRecordSeeds();
    s3Seeds();
    profileSeeds(fixtures);
    identitySeeds();
    fixtureSeeds(fixtures);
    return 0;
}
