// One entry of a service list that cannot be read leaves the others listed, is told by what
// names it, and is never taken for absent by a command that changes what it looked up.

#include "ServiceBackedRunner.hpp"

#include "Platform/Uuid.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;
using Json = FakeService::Json;

namespace {

constexpr const char* bundleId = "com.example.Notes";
constexpr const char* date = "2024-05-01T10:00:00Z";
/// The name every damaged entry carries: an escape sequence and a right-to-left override that the
/// note must leave out.
const std::string oddName = "Bad\x1b[31m\u202Eone";
// The whole escape sequence has to go, not just its ESC byte; otherwise "[31m" would be left in
// the middle of the name.
const std::string cleanedName = "Badone";

enum class ListKind { apps, releases, products, licenses };
// Ways to spoil one entry. The last one leaves it readable and checks the cleaning of its name
// instead.
enum class Damage { missingMember, wrongType, badUuid, badDate, outOfRange, controlCharacters };

const char* nameOf(ListKind kind) {
    switch (kind) {
    case ListKind::apps:
        return "apps";
    case ListKind::releases:
        return "releases";
    case ListKind::products:
        return "products";
    case ListKind::licenses:
        return "licenses";
    }
    return "";
}

const char* nameOf(Damage damage) {
    switch (damage) {
    case Damage::missingMember:
        return "missing member";
    case Damage::wrongType:
        return "wrong type";
    case Damage::badUuid:
        return "bad UUID";
    case Damage::badDate:
        return "bad date";
    case Damage::outOfRange:
        return "value out of range";
    case Damage::controlCharacters:
        return "ESC and U+202E in the name";
    }
    return "";
}

// Releases have no list of their own in these answers: they travel inside their app's entry, which
// is why the release rows wrap theirs in one.
Json appEntry(const std::string& id, const std::string& name, const std::string& bundle, Json releases) {
    return {{"id", id},
            {"name", name},
            {"bundleIdentifier", bundle},
            {"appcastURL", "https://appcast.tarvo.example/" + bundle + "/appcast.xml"},
            {"stripeManagedPayments", false},
            {"releases", std::move(releases)}};
}

// The build number also makes the version string, so build 2 has version "1.2" and the three
// entries of a list differ in both.
Json releaseEntry(const std::string& id, const std::string& title, std::int64_t build) {
    return {{"id", id},
            {"title", title},
            {"bundleVersion", build},
            {"bundleVersionString", "1." + std::to_string(build)},
            {"releaseNotes", ""},
            {"minimumSystemVersion", "13.0"},
            {"fileSize", 1000},
            {"isPhasedRollout", false},
            {"isCritical", false},
            {"isPublished", true},
            {"createdAt", date}};
}

Json productEntry(const std::string& id, const std::string& name) {
    return {{"id", id},         {"name", name},      {"identifier", "id-" + id.substr(0, 8)},
            {"deviceLimit", 2}, {"licenseCount", 0}, {"createdAt", date}};
}

// A license carries no name, so the address takes that part, and the damaged license has the odd
// name as its customerEmail. The nested product gets a random id because no check looks at it.
Json licenseEntry(const std::string& id, const std::string& email) {
    return {{"id", id},
            {"key", "KEY-" + id.substr(0, 8)},
            {"customerEmail", email},
            {"activationCount", 0},
            {"activations", Json::array()},
            {"createdAt", date},
            {"product", productEntry(Uuid::random().toString(), "Pro")}};
}

/// The member each kind of entry loses or gets wrong (never its name or id).
const char* damagedMember(ListKind kind) {
    switch (kind) {
    case ListKind::apps:
        return "appcastURL";
    case ListKind::releases:
        return "fileSize";
    case ListKind::products:
        return "deviceLimit";
    case ListKind::licenses:
        return "activationCount";
    }
    return "";
}

/// Whether the damage makes the entry unreadable (ESC and U+202E are read, and shown cleaned).
bool damages(ListKind kind, Damage damage, Json& entry) {
    // Changes the entry in place. The caller uses the result to choose between expecting a note
    // about the entry and expecting its row in the table.
    switch (damage) {
    case Damage::missingMember:
        entry.erase(damagedMember(kind));
        return true;
    case Damage::wrongType:
        entry[damagedMember(kind)] = Json::array({1});
        return true;
    case Damage::badUuid:
        entry["id"] = "not-a-uuid";
        return true;
    case Damage::badDate:
        entry["createdAt"] = "yesterday";
        return true;
    case Damage::outOfRange:
        // The largest unsigned 64-bit number is still valid JSON, but no signed 64-bit integer can
        // hold it. The entry has to fail on its range, not on its syntax.
        entry[damagedMember(kind)] = 18446744073709551615ULL;
        return true;
    case Damage::controlCharacters:
        // Nothing is changed, because the test builds every middle entry with the odd name already
        // in it.
        return false;
    }
    return false;
}

struct Row {
    ListKind kind;
    Damage damage;
};

// Four kinds times six damages, less the two that do not apply to apps, gives 22 rows.
std::vector<Row> rows() {
    std::vector<Row> all;
    for (ListKind kind : {ListKind::apps, ListKind::releases, ListKind::products, ListKind::licenses})
        for (Damage damage : {Damage::missingMember, Damage::wrongType, Damage::badUuid, Damage::badDate,
                              Damage::outOfRange, Damage::controlCharacters}) {
            // An app holds no date of its own, nor a number.
            if (kind == ListKind::apps && (damage == Damage::badDate || damage == Damage::outOfRange))
                continue;
            all.push_back({kind, damage});
        }
    return all;
}

} // namespace

// For each row a list of three entries with a damaged middle one is served to two commands. The
// listing must show the others and name the bad one. The deletion must then stop, because the
// unreadable entry could be the very thing it was asked to delete.
TEST(ServiceListEntries, AnEntryThatCannotBeReadIsToldAndNeverTakenForAbsent) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(std::string(nameOf(row.kind)) + " x " + nameOf(row.damage));
        ServiceBackedRunner runner;
        // The app is registered for real, so that its id can be used in the product and license
        // paths, even though the lists themselves are replaced below.
        const std::string appId = runner.service.addApp(runner.user.id, "Notes", bundleId)["id"];
        const std::string badId = Uuid::random().toString();
        // Apps: the damaged entry is the app the changing command looks up.
        const std::string entryId = row.kind == ListKind::apps ? appId : badId;
        // The readable entries stand on both sides of the damaged one. The last shows that reading
        // goes on after the bad entry, not just up to it.
        const std::string first = Uuid::random().toString();
        const std::string last = Uuid::random().toString();

        Json entries;
        std::string path;
        std::vector<std::string> list;
        std::vector<std::string> change;
        const char* noun = "";
        std::string sought;
        switch (row.kind) {
        case ListKind::apps:
            // The damaged entry keeps the bundle identifier the deletion asks for, so the command
            // looks for exactly the app it cannot read.
            entries = {appEntry(first, "First", "com.example.first", Json::array()),
                       appEntry(entryId, oddName, bundleId, Json::array()),
                       appEntry(last, "Last", "com.example.last", Json::array())};
            path = "/v1/users/apps";
            list = {"apps", "list"};
            // The releases of an app are found through the app list.
            change = {"releases", "delete", Uuid::random().toString(), "-b", bundleId, "--yes"};
            noun = "app";
            // Parsed and written out again, so the expected text has the id in the form Uuid gives
            // it, whatever form the service used.
            sought = "the app " + Uuid::parse(appId)->toString();
            break;
        case ListKind::releases:
            entries = {releaseEntry(first, "First", 1), releaseEntry(entryId, oddName, 2),
                       releaseEntry(last, "Last", 3)};
            path = "/v1/users/apps";
            list = {"releases", "list", "-b", bundleId};
            change = {"releases", "delete", entryId, "-b", bundleId, "--yes"};
            noun = "release";
            // With a bad UUID the list holds "not-a-uuid" while the command asks for entryId. The
            // message still names the id that was asked for, as the command cannot rule out that
            // the unreadable entry is the one.
            sought = "release " + entryId;
            break;
        case ListKind::products:
            entries = {productEntry(first, "First"), productEntry(entryId, oddName),
                       productEntry(last, "Last")};
            path = "/v1/apps/" + appId + "/products";
            list = {"products", "list", "-b", bundleId};
            change = {"products", "delete", entryId, "-b", bundleId, "--yes"};
            noun = "product";
            sought = "product " + entryId;
            break;
        case ListKind::licenses:
            entries = {licenseEntry(first, "first@example.com"), licenseEntry(entryId, oddName),
                       licenseEntry(last, "last@example.com")};
            path = "/v1/apps/" + appId + "/licenses";
            list = {"licenses", "list", "-b", bundleId};
            // change stays empty for licenses, so these rows end after the listing has been
            // checked.
            noun = "license";
            break;
        }
        // Has to come before the body is put together, as the release rows copy the entries into
        // their app.
        const bool unreadable = damages(row.kind, row.damage, entries[1]);
        // The note repeats the id as the service sent it, even when it is not a UUID.
        const std::string shownId = row.damage == Damage::badUuid ? "not-a-uuid" : entryId;
        // For releases the surrounding app is intact, so the damage is confined to a single
        // release inside a readable app.
        const Json body = row.kind == ListKind::releases
                              ? Json::array({appEntry(appId, "Notes", bundleId, entries)})
                              : entries;
        // Despite its name this call serves a successful answer: status 200 with the prepared
        // body. It stands for the GET alone, so a DELETE sent by mistake would still reach the
        // service and its request log.
        runner.service.failWith("GET", path, 200, body.dump());

        const auto listed = runner.run(list);
        EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
        // The readable entries are listed, in the table.
        const std::string firstShown = row.kind == ListKind::licenses   ? "first@example.com"
                                       : row.kind == ListKind::releases ? first
                                                                        : "First";
        // Which text marks an entry in the table depends on the kind: the address for licenses,
        // the id for releases, the name for apps and products.
        const std::string lastShown = row.kind == ListKind::licenses   ? "last@example.com"
                                      : row.kind == ListKind::releases ? last
                                                                       : "Last";
        EXPECT_THAT(listed.out, HasSubstr(firstShown));
        EXPECT_THAT(listed.out, HasSubstr(lastShown));
        // One bad entry must not make the whole answer count as undecodable, which is what this
        // general message would mean.
        EXPECT_THAT(listed.out + listed.err,
                    Not(HasSubstr("There was an error when decoding the response.")));
        EXPECT_THAT(listed.out + listed.err, Not(HasSubstr("\x1b[31m")));
        EXPECT_THAT(listed.out + listed.err, Not(HasSubstr("\u202E")));
        // With only control characters in its name the entry is an ordinary row, shown by its
        // cleaned name or, for releases, by its id. No note is due and there is no doubt for a
        // deletion to stop at, so the row ends here.
        if (!unreadable) {
            EXPECT_THAT(listed.out, HasSubstr(row.kind == ListKind::releases ? entryId : cleanedName));
            EXPECT_THAT(listed.err, Not(HasSubstr("could not be read")));
            continue;
        }
        // The bad entry belongs in the note on the error stream and must not appear half-read in
        // the table.
        EXPECT_THAT(listed.out, Not(HasSubstr(cleanedName)));
        // The note names the bad one by its (cleaned) name and its id.
        const std::string named = "\"" + cleanedName + "\", ID " + shownId;
        // For a damaged release the note begins: 1 release that the service listed could not be
        // read and is not shown: "Badone", ID and its id. The closing colon leads on to the
        // reason, whose wording is left open.
        EXPECT_THAT(listed.err,
                    HasSubstr(std::string("1 ") + noun +
                              " that the service listed could not be read and is not shown: " + named + ": "))
            << listed.err;

        if (change.empty())
            continue;
        const auto changed = runner.run(change);
        // Reporting the thing as not found would be wrong here. The command has to fail and say
        // that it could not tell, naming the entry that caused the doubt.
        EXPECT_EQ(changed.status, 1) << changed.out << changed.err;
        EXPECT_THAT(changed.out + changed.err,
                    HasSubstr("Could not tell whether the service holds " + sought + ": 1 " + noun +
                              " that the service listed could not be read (" + named))
            << changed.out << changed.err;
        // The failing exit status alone would not prove that nothing was sent. The log covers both
        // runs, so this also shows that the listing deleted nothing.
        for (const RecordedRequest& request : runner.service.requests())
            EXPECT_NE(request.method, "DELETE") << request.path;
    }
}
