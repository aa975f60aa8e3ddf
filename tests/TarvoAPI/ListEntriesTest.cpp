// The service's lists read entry by entry, from decoded JSON: what reads is kept in order, what
// does not is kept as it came and named, and a whole answer that is no list still fails.

#include "TarvoAPI/ApiKeyRecords.hpp"
#include "TarvoAPI/AppRecords.hpp"
#include "TarvoAPI/DownloadRecords.hpp"
#include "TarvoAPI/UnreadableEntries.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string keyId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// The id is taken as text, not as a Uuid, so that a test can also build an entry whose id does not
// parse.
Json apiKey(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"scopes", {"release"}}, {"createdAt", "2024-05-01T10:00:00Z"}};
}

// A complete entry that decodes as it stands, so a test that erases one key knows that this key
// alone makes it unreadable.
Json release(std::int64_t build) {
    return {{"id", Uuid::random().toString()},
            {"title", "1." + std::to_string(build)},
            {"bundleVersion", build},
            {"bundleVersionString", "1"},
            {"releaseNotes", ""},
            {"minimumSystemVersion", "13.0"},
            {"fileSize", 1},
            {"isPhasedRollout", false},
            {"isCritical", false},
            {"isPublished", true}};
}

} // namespace

TEST(ListEntries, EachEntryIsReadOnItsOwnAndTheUnreadableOnesAreKeptAndNamed) {
    // The id makes this entry unreadable. The name carries a terminal escape sequence and a
    // right-to-left override, which matter only later, when the note quotes the name.
    Json bad = apiKey("not-a-uuid", "CI\x1b[2J\u202Ekey");
    // Readable entries stand at indexes 0 and 2 and unreadable ones at 1 and 3, so a decoder that
    // stopped at the first bad entry would miss "Last".
    const Json list = {apiKey(keyId, "First"), bad, apiKey(Uuid::random().toString(), "Last"), Json(7)};
    const auto read = json::decode<json::PartialList<ApiKeyResponse>>(list, json::DateCoding::iso8601);
    ASSERT_EQ(read.readable.size(), 2u);
    EXPECT_EQ(read.readable[0].name, "First");
    EXPECT_EQ(read.readable[1].name, "Last");
    ASSERT_EQ(read.unreadable.size(), 2u);
    EXPECT_EQ(read.unreadable[0].index, 1u);
    EXPECT_EQ(read.unreadable[0].entry, bad);
    // The index counts from zero but the text counts from one: the bare number 7 has index 3 and
    // is called "entry 4".
    EXPECT_EQ(read.unreadable[1].identity(), "entry 4") << "nothing names an entry that is no object";
    // Written back, every entry stands where it came, the unreadable ones as they came.
    EXPECT_EQ(json::encode(read, json::DateCoding::iso8601)[1], bad);
    // Two readable and two unreadable entries make four again, so encoding merges both lists by
    // index and drops nothing.
    EXPECT_EQ(json::encode(read, json::DateCoding::iso8601).size(), 4u);

    const std::string note = unreadableEntriesNote(read.unreadable, entryNoun::apiKey);
    // The whole sequence "\x1b[2J" goes, not just its first byte, and so does the override, which
    // leaves "CIkey". The entry with a name and an id is introduced by both; the one with neither
    // falls back to its position.
    EXPECT_THAT(note, HasSubstr("2 API keys that the service listed could not be read and are not shown: "
                                "\"CIkey\", ID not-a-uuid: Attempted to decode UUID from invalid UUID "
                                "string. (at id); entry 4: "));
    EXPECT_THAT(note, Not(HasSubstr("\x1b")));
    EXPECT_THAT(note, Not(HasSubstr("\u202E")));
    // With nothing unreadable the note is empty, so a caller can test the text itself to see
    // whether there is anything to report.
    EXPECT_EQ(unreadableEntriesNote({}, entryNoun::apiKey), "");

    // An answer that is no list fails whole, as before.
    for (const Json& whole : {Json::object(), Json("apps"), Json()})
        EXPECT_THROW(json::decode<json::PartialList<ApiKeyResponse>>(whole), DecodingError) << whole.dump();
}

TEST(ListEntries, ListsInsideARecordKeepTheirUnreadableEntries) {
    // Build 8 is put between two good builds, so the checks below show both that reading goes on
    // after it and that it returns to the middle.
    Json broken = release(8);
    broken.erase("fileSize");
    const Json app = {{"id", keyId},
                      {"name", "Notes"},
                      {"bundleIdentifier", "com.example.Notes"},
                      {"appcastURL", "https://appcast.tarvo.example/notes.xml"},
                      {"stripeManagedPayments", false},
                      {"releases", {release(7), broken, release(9)}}};
    const AppResponse read = json::decode<AppResponse>(app, json::DateCoding::iso8601);
    ASSERT_EQ(read.releases.size(), 2u);
    EXPECT_EQ(read.releases[1].bundleVersion, 9);
    ASSERT_EQ(read.unreadableReleases.size(), 1u);
    // The reason is the decoder's own message and names the missing key, which here can only be
    // the one erased above.
    EXPECT_EQ(read.unreadableReleases[0].reason, "No value associated with key \"fileSize\".");
    // Compares the complete array with the input: build 8 must be back between 7 and 9, still
    // without its fileSize, and the readable releases must be written just as they were read.
    EXPECT_EQ(json::encode(read, json::DateCoding::iso8601)["releases"], app["releases"]);

    // The middle day has text where a number belongs. The total stays 3 although only two days
    // will read, since it is a value of its own in the answer.
    const Json downloads = {{"total", 3},
                            {"daily",
                             {{{"date", "2024-05-01"}, {"downloads", 1}},
                              {{"date", "2024-05-02"}, {"downloads", "two"}},
                              {{"date", "2024-05-03"}, {"downloads", 2}}}}};
    const auto days = json::decode<DownloadsResponse>(downloads);
    EXPECT_EQ(days.daily.size(), 2u);
    ASSERT_EQ(days.unreadableDays.size(), 1u);
    // A day has neither name nor id, so its date serves to identify it.
    EXPECT_EQ(days.unreadableDays[0].identity(), "\"2024-05-02\"");
}

TEST(ListEntries, ALookupStopsOnlyWhereAnUnreadableEntryMayBeTheOneSought) {
    struct Case {
        const char* name;
        Json entry;
        bool mayBe;
    };
    // The lookup below seeks build 4. An unreadable entry can be ruled out only when its own
    // bundleVersion still reads as a different number, as 3 does; a quoted "4", a missing key or
    // an entry that is no object leaves the question open.
    const Case cases[] = {
        {"its build reads as another", {{"bundleVersion", 3}, {"fileSize", "x"}}, false},
        {"its build reads as the one sought", {{"bundleVersion", 4}, {"fileSize", "x"}}, true},
        {"its build cannot be read", {{"bundleVersion", "4"}}, true},
        {"it has no build", {{"title", "1.0"}}, true},
        {"it is no object", Json::array(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<json::UnreadableEntry> unreadable{
            {.index = 0, .entry = c.entry, .reason = "damaged"}};
        // Neither 1 nor 2 is the build sought, so the outcome of lookUp depends on the unreadable
        // entry alone.
        const json::PartialList<std::int64_t> listed{.readable = {1, 2}, .unreadable = unreadable};
        const auto lookUp = [&] {
            // The predicate tests the readable entries, while the key and the value after it are
            // what an unreadable entry's raw JSON is compared with. Both must describe the same
            // build, or the two halves of the search would disagree.
            return findEntry(
                listed, [](std::int64_t build) { return build == 4; }, "bundleVersion", std::int64_t{4},
                "build 4", entryNoun::release);
        };
        if (c.mayBe) {
            EXPECT_THROW(lookUp(), UnreadableEntriesError);
        } else {
            // Here the entry is known to be build 3, so "not found" is a reliable answer and no
            // error is needed.
            EXPECT_EQ(lookUp(), std::nullopt);
        }
        // Found among the readable entries, it is found whatever else could not be read.
        EXPECT_EQ(findEntry(
                      listed, [](std::int64_t build) { return build == 2; }, "bundleVersion", std::int64_t{2},
                      "build 2", entryNoun::release),
                  2);
    }
    try {
        // The entry has a name but no id, so nothing rules it out as P1. The predicate matches
        // nothing, and the list of readable products is empty anyway.
        findEntry(
            json::PartialList<std::int64_t>{
                .readable = {},
                .unreadable = {{.index = 0, .entry = {{"name", "Pro"}}, .reason = "damaged"}}},
            [](std::int64_t) { return false; }, "id", std::string("P1"), "product P1", entryNoun::product);
        ADD_FAILURE() << "no error";
    } catch (const UnreadableEntriesError& error) {
        // The message has to say what was sought, how many entries were unreadable, which they
        // were and why. One entry gives the singular "1 product".
        EXPECT_STREQ(error.what(),
                     "Could not tell whether the service holds product P1: 1 product that the "
                     "service listed could not be read (\"Pro\": damaged), and it may be what was "
                     "looked for.");
    }
}
