/*
 * Checks how AppcastEditor reads, changes and writes update feeds. The tests take a feed from a
 * fixture, from the string helpers below or from upsertItem itself, and examine the result as
 * text, as an XML tree and through parseItems. The editor() helper makes a new editor for each
 * call, so what one step leaves for the next is in the feed text alone.
 */
#include "Appcast/AppcastEditor.hpp"
#include "Appcast/AppcastEditorError.hpp"
#include "Appcast/XmlDocument.hpp"

#include "FeedHelpers.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvo;
using test::sampleItem;

namespace {

// The cache buster is off unless asked for, because it adds the current time to the enclosure's
// address and the other tests compare addresses exactly.
AppcastEditor editor(bool cacheBuster = false) {
    return AppcastEditor("Example", *Url::parse("https://downloads.example.com/"), cacheBuster);
}

std::string fixture(const std::string& name) {
    return test::readFile(test::fixturesDir() / "Appcast" / name);
}

// Wraps the items in a channel without any line breaks, so the result also serves as unindented
// input. The sparkle prefix is declared here because the items use it without declaring it.
std::string feedWithItems(const std::string& items) {
    return "<?xml version=\"1.0\"?><rss "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
           "version=\"2.0\"><channel><title>Example</title>" +
           items + "</channel></rss>";
}

// The arguments go in unescaped and unchecked, which lets a test pass a bad version. The enclosure
// argument may hold other elements too, such as a description placed before the enclosure.
std::string itemXml(const std::string& version, const std::string& shortVersion,
                    const std::string& enclosure) {
    return "<item><title>" + shortVersion +
           "</title><pubDate>Mon, 21 Dec 2026 13:05:00 +0000</pubDate>"
           "<sparkle:version>" +
           version + "</sparkle:version><sparkle:shortVersionString>" + shortVersion +
           "</sparkle:shortVersionString>" + enclosure + "</item>";
}

// An enclosure that parseItems accepts, so an item built with it is left out only for a fault
// somewhere else.
const std::string goodEnclosure =
    R"(<enclosure url="https://d.example.com/a.zip" length="12" type="application/octet-stream" sparkle:edSignature="c2ln"/>)";

// Lists the build numbers in feed order, so a single comparison shows both which items are there
// and where they stand.
std::vector<std::int64_t> versions(const std::vector<AppcastItem>& items) {
    std::vector<std::int64_t> result;
    for (const auto& item : items)
        result.push_back(item.version);
    return result;
}

} // namespace

// Passing nullopt as the stored feed makes the editor create the whole document, so this test
// fixes the layout and order of a new feed.
TEST(AppcastEditor, UpsertIntoNothingWritesACompleteValidFeed) {
    const std::string feed = editor().upsertItem(sampleItem(), std::nullopt);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
    // feed starts with this text. Other tests use the same form as a prefix check.
    EXPECT_EQ(feed.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u) << feed;
    EXPECT_NE(feed.find("xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\""),
              std::string::npos);
    EXPECT_NE(feed.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos);
    EXPECT_NE(feed.find("\n    <item>\n"), std::string::npos) << "pretty-printed";

    test::TempDir dir;
    const auto file = dir.write("appcast.xml", feed);
    // xmllint reads the file on its own and exits with 0 when it is well-formed; --noout keeps it
    // from printing the document, which leaves its complaints for the failure message.
    const auto lint = test::runChild({"xmllint", "--noout", file.string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;

    auto doc = xml::parse(feed);
    xmlNode* channel = xml::firstDescendant(xmlDocGetRootElement(doc.get()), "channel");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(xml::attribute(xmlDocGetRootElement(doc.get()), "version"), "2.0");
    // The complete list is compared, so a missing, additional or misplaced element fails the test.
    EXPECT_EQ(test::childNames(channel),
              (std::vector<std::string>{"title", "link", "description", "language", "item"}));
    EXPECT_EQ(xml::text(xml::firstChild(channel, "link")), "https://downloads.example.com/");
    EXPECT_EQ(xml::text(xml::firstChild(channel, "description")), "Updates for Example");
    EXPECT_EQ(xml::text(xml::firstChild(channel, "language")), "en");

    const xmlNode* item = xml::firstChild(channel, "item");
    EXPECT_EQ(test::childNames(item),
              (std::vector<std::string>{"title", "pubDate", "link", "description", "sparkle:version",
                                        "sparkle:shortVersionString", "sparkle:minimumSystemVersion",
                                        "enclosure"}));
    const xmlNode* description = xml::firstChild(item, "description");
    ASSERT_NE(description->children, nullptr);
    // In a CDATA section the HTML of the notes is plain text to an XML reader; without one its
    // tags would need escaping or would become child elements.
    EXPECT_EQ(description->children->type, XML_CDATA_SECTION_NODE);
    const xmlNode* enclosure = xml::firstChild(item, "enclosure");
    std::vector<std::string> attributes;
    // libxml2 keeps an attribute's prefix in a separate namespace record, so the full name is put
    // together here. The walk follows the written order, which the comparison below therefore
    // fixes as well.
    for (const xmlAttr* attr = enclosure->properties; attr; attr = attr->next)
        attributes.push_back(
            (attr->ns ? std::string(reinterpret_cast<const char*>(attr->ns->prefix)) + ":" : "") +
            reinterpret_cast<const char*>(attr->name));
    EXPECT_EQ(attributes, (std::vector<std::string>{"url", "length", "type", "sparkle:edSignature"}));
    EXPECT_EQ(xml::attribute(enclosure, "type"), "application/octet-stream");
    EXPECT_EQ(xml::attribute(enclosure, "url"), "https://downloads.example.com/Example-1.2.zip");

    const auto items = editor().parseItems(feed);
    ASSERT_EQ(items.size(), 1u);
    auto expected = sampleItem();
    // The notes come back as the HTML they were converted to, so they are replaced before the
    // whole record is compared.
    expected.releaseNotes = "<h2>Changes</h2>\n<ul>\n<li>Faster <strong>sync</strong></li>\n</ul>\n";
    EXPECT_EQ(items[0], expected);
}

TEST(AppcastEditor, PublicationMarksAndOptionalMarksRoundTrip) {
    struct Case {
        bool published;
        std::optional<std::string> channel;
        bool critical, phased;
        std::vector<std::string> marks; // the elements between the versions and the enclosure
    };
    // A build that is held back uses sparkle:channel for the mark "unreleased". If it also has a
    // channel of its own, as in the fourth case, that name moves to tarvoChannel, so both can be
    // read back.
    const std::vector<Case> cases = {
        {true, std::nullopt, false, false, {}},
        {true, "beta", true, false, {"sparkle:channel", "sparkle:criticalUpdate"}},
        {false, std::nullopt, false, true, {"sparkle:channel", "sparkle:phasedRolloutInterval"}},
        {false,
         "beta",
         true,
         true,
         {"sparkle:channel", "tarvoChannel", "sparkle:criticalUpdate", "sparkle:phasedRolloutInterval"}},
        {true, "", false, false, {"sparkle:channel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel.value_or("(none)") + (c.published ? " published" : " held back"));
        auto item = sampleItem();
        item.isPublished = c.published;
        item.channel = c.channel;
        item.isCritical = c.critical;
        item.isPhasedRollout = c.phased;
        const auto feed = editor().upsertItem(item, std::nullopt);

        auto doc = xml::parse(feed);
        const xmlNode* element = xml::firstDescendant(xmlDocGetRootElement(doc.get()), "item");
        auto names = test::childNames(element);
        // A new item begins with seven fixed elements, from title to sparkle:minimumSystemVersion,
        // and ends with the enclosure. With two marks there are 10 names, and cutting 7 from the
        // front and 1 from the back leaves those two.
        EXPECT_EQ(std::vector<std::string>(names.begin() + 7, names.end() - 1), c.marks);
        if (!c.published) {
            EXPECT_EQ(xml::text(xml::firstChild(element, "sparkle:channel")), "unreleased");
        }
        // The record holds only a flag for the phased rollout, so the interval is a constant of
        // the editor and not something taken from the item.
        if (c.phased) {
            EXPECT_EQ(xml::text(xml::firstChild(element, "sparkle:phasedRolloutInterval")), "86400");
        }

        const auto read = editor().parseItems(feed);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].isPublished, c.published);
        // For a held back build this must be the channel of the record again, or nothing, and not
        // the "unreleased" that the element holds.
        EXPECT_EQ(read[0].channel, c.channel);
        EXPECT_EQ(read[0].isCritical, c.critical);
        EXPECT_EQ(read[0].isPhasedRollout, c.phased);
    }
}

// Fixes what is read from a feed that the editor did not write: the items keep the feed's order,
// and optional elements that are absent give defaults.
TEST(AppcastEditor, ReadsFeedsInTheFormsOfSparklesTools) {
    const auto items = editor().parseItems(fixture("sparkle-tools-feed.xml"));
    // Build 42 gives its versions only as enclosure attributes: it is not one of ours to read.
    ASSERT_EQ(versions(items), (std::vector<std::int64_t>{44, 43, 41}));

    const auto& beta = items[0];
    EXPECT_EQ(beta.channel, "beta");
    EXPECT_TRUE(beta.isPublished);
    EXPECT_TRUE(beta.isPhasedRollout); // whatever interval the feed gave
    EXPECT_TRUE(beta.isCritical);
    EXPECT_EQ(beta.minimumSystemVersion, "13.0");
    EXPECT_EQ(beta.enclosureURL.text(), "https://downloads.example.com/Example-2.0.zip"); // not the delta's
    EXPECT_EQ(beta.enclosureLength, 5123456);
    EXPECT_EQ(beta.edSignature, "c2lnbmF0dXJlNDQ=");
    EXPECT_EQ(beta.releaseNotes, "<h2>New</h2><ul><li>Faster sync</li></ul>");

    const auto& informational = items[1];
    // A leading plus sign is accepted in a length, as it is in the version "+42" of the next test.
    EXPECT_EQ(informational.enclosureLength, 42); // "+42"
    EXPECT_EQ(informational.minimumSystemVersion, "10.13");
    EXPECT_EQ(informational.releaseNotes, "");
    EXPECT_FALSE(informational.channel.has_value());
    EXPECT_FALSE(informational.isCritical);

    const auto& heldBack = items[2];
    // Held back and channel are separate facts: the item counts as unpublished and still reports
    // "beta" as its channel.
    EXPECT_FALSE(heldBack.isPublished);
    EXPECT_EQ(heldBack.channel, "beta");
    EXPECT_EQ(heldBack.releaseNotes, "Plain & simple");
}

TEST(AppcastEditor, UnreadableItemsAreLeftOutAndTheFeedStillLoads) {
    // Each entry is an item that must be skipped. 9223372036854775808 is one more than the largest
    // std::int64_t, so that version has to be rejected rather than wrapped to a negative number.
    // "12 " shows that a number must fill its whole attribute.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"no signature",
         itemXml("7", "0.7", R"(<enclosure url="https://d.example.com/a.zip" length="12"/>)")},
        {"empty url", itemXml("7", "0.7", R"(<enclosure url="" length="12" sparkle:edSignature="c2ln"/>)")},
        {"length with a space",
         itemXml(
             "7", "0.7",
             R"(<enclosure url="https://d.example.com/a.zip" length="12 " sparkle:edSignature="c2ln"/>)")},
        {"decimal version", itemXml("1.2", "0.7", goodEnclosure)},
        {"version above 64 bits", itemXml("9223372036854775808", "0.7", goodEnclosure)},
        {"no enclosure", itemXml("7", "0.7", "")},
        {"bad date",
         "<item><title>x</title><pubDate>21 Dec 2026</pubDate><sparkle:version>7</sparkle:version>"
         "<sparkle:shortVersionString>0.7</sparkle:shortVersionString>" +
             goodEnclosure + "</item>"},
    };
    for (const auto& [name, item] : bad) {
        SCOPED_TRACE(name);
        // The bad item stands first, so the reader has to go on past it to reach build 42. Were an
        // item of build 7 read after all, the list would be 7, 42.
        const auto feed = feedWithItems(item + itemXml("+42", "4.2", goodEnclosure));
        EXPECT_EQ(versions(editor().parseItems(feed)), std::vector<std::int64_t>{42});
    }
    // A feed in which no item can be read gives an empty list, not an error.
    EXPECT_TRUE(editor().parseItems(feedWithItems(std::get<1>(bad[0]) + std::get<1>(bad[0]))).empty());
}

// An upsert matches by build number alone, removes what it matches and puts the new item before
// the others. The rest of the channel, comments included, has to come through unchanged.
TEST(AppcastEditor, UpsertReplacesEveryItemOfTheBuildAndKeepsTheRestUnchanged) {
    const std::string original = fixture("sparkle-tools-feed.xml");
    const auto updated = editor().upsertItem(sampleItem(43, "1.9.1"), original);
    // Build 43 is left out on both sides, since it is the only part of the channel that may
    // differ.
    EXPECT_EQ(test::channelChildrenExcept(updated, "43"), test::channelChildrenExcept(original, "43"));
    EXPECT_NE(updated.find("<!-- Written by hand"), std::string::npos);
    // The stored feed's own XML declaration stays, although a feed made from nothing gets a
    // different one.
    EXPECT_EQ(updated.rfind("<?xml version=\"1.0\" standalone=\"yes\"?>", 0), 0u);
    // Build 43 was second in 44, 43, 41, so a replacement in its old place would leave that order;
    // the new item goes to the front instead.
    EXPECT_EQ(versions(editor().parseItems(updated)), (std::vector<std::int64_t>{43, 44, 41}));

    // Two items of build 42 (any version strings) both go; the new one takes the head.
    const auto twice =
        feedWithItems(itemXml("7", "0.7", goodEnclosure) + "<!-- keep -->" +
                      itemXml("42", "4.2", goodEnclosure) + itemXml("42", "4.2.1", goodEnclosure));
    const auto replaced = editor().upsertItem(sampleItem(42, "4.3"), twice);
    const auto items = editor().parseItems(replaced);
    EXPECT_EQ(versions(items), (std::vector<std::int64_t>{42, 7}));
    EXPECT_EQ(items[0].shortVersionString, "4.3");
    EXPECT_NE(replaced.find("<!-- keep -->"), std::string::npos);
    EXPECT_NE(replaced.find("\n    <item>\n"), std::string::npos) << "pretty even from unindented input";

    // Upserting an existing release again moves it to the head.
    const auto moved = editor().upsertItem(sampleItem(7, "0.7"), replaced);
    EXPECT_EQ(versions(editor().parseItems(moved)), (std::vector<std::int64_t>{7, 42}));
}

// Normally the new item goes before the first existing one. With none to stand before, it follows
// the last child, here the language, and not the title.
TEST(AppcastEditor, UpsertIntoAChannelWithoutItemsAppendsAtTheEnd) {
    const auto feed = "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                      "<title>Example</title><language>fi</language></channel></rss>";
    auto doc = xml::parse(editor().upsertItem(sampleItem(), feed));
    const xmlNode* channel = xml::firstDescendant(xmlDocGetRootElement(doc.get()), "channel");
    EXPECT_EQ(test::childNames(channel), (std::vector<std::string>{"title", "language", "item"}));
}

// Guards against a writer that formats the whole document again on each change, which would alter
// lines that nobody edited.
TEST(AppcastEditor, AStoredFeedKeepsItsOwnLayoutAndNewItemsFollowIt) {
    // Each feed as the serializer writes it back untouched, so that every byte can be compared.
    struct Case {
        const char* name;
        std::string feed;
        std::string itemLine;  // how the new item begins
        std::string childLine; // how its first child begins
        std::string stored;    // the text of the feed's item of build 7 and of its line
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<rss "
                             "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
                             "version=\"2.0\">";
    const std::string one = itemXml("7", "0.7", goodEnclosure);
    const std::string tabbed =
        "<item>\n\t\t\t<title>0.7</title>\n\t\t\t<sparkle:version>7</sparkle:version>\n"
        "\t\t\t<sparkle:shortVersionString>0.7</sparkle:shortVersionString>\n\t\t\t" +
        goodEnclosure + "\n\t\t</item>";
    // The one-line feed has no indentation to copy, so the new item gets four spaces and its
    // children six. The tabbed feed gives two and three tabs, taken from its existing layout. The
    // last feed has no item, so the title's indentation is the one to follow.
    const std::vector<Case> cases = {
        {"one line", head + "<channel><title>Example</title>" + one + one + "</channel></rss>\n",
         "<title>Example</title>\n    <item>", "\n    <item>\n      <title>", one},
        {"tabs",
         head + "\n\t<channel>\n\t\t<title>Example</title>\n\t\t" + tabbed + "\n\t</channel>\n</rss>\n",
         "</title>\n\t\t<item>", "\n\t\t<item>\n\t\t\t<title>", "\n\t\t" + tabbed},
        {"no items, two spaces", head + "\n  <channel>\n    <title>Example</title>\n  </channel>\n</rss>\n",
         "</title>\n    <item>", "\n    <item>\n      <title>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string added = editor().upsertItem(sampleItem(9, "0.9"), c.feed);
        EXPECT_NE(added.find(c.itemLine), std::string::npos) << added;
        EXPECT_NE(added.find(c.childLine), std::string::npos) << added;
        // Taking the new item out again gives back the feed as it was, byte for byte: nothing
        // else was laid out afresh, and no blank line is left behind.
        EXPECT_EQ(editor().deleteItem(9, "0.9", added), c.feed);
        // The feed without items has nothing of build 7 to delete, so its empty `stored` skips
        // this part.
        if (!c.stored.empty()) {
            std::string expected = c.feed;
            // Erases the first occurrence only. The one-line feed holds the same item twice, and
            // the second must remain. In the tabbed feed `stored` begins with the line break and
            // tabs before the item, so these have to go along with it.
            expected.erase(expected.find(c.stored), c.stored.size());
            EXPECT_EQ(editor().deleteItem(7, "0.7", c.feed), expected);
        }
    }
}

TEST(AppcastEditor, DeleteNeedsBothVersionsAndRemovesOnlyTheFirstMatch) {
    const auto feed = feedWithItems(itemXml("42", "1.2.0", goodEnclosure));
    try {
        // The build number matches but "1.2" is not "1.2.0": the version strings are compared as
        // text, and no item is chosen on the build alone.
        editor().deleteItem(42, "1.2", feed);
        // Reached only when deleteItem returns, so a call that fails to throw cannot pass
        // unnoticed.
        FAIL() << "deleted";
    } catch (const AppcastEditorError& error) {
        EXPECT_EQ(error.kind(), AppcastEditorError::Kind::itemNotFound);
        EXPECT_STREQ(error.what(), "Item not found: 1.2 (42)");
    }

    const auto two = feedWithItems(itemXml("42", "1.2", goodEnclosure) + itemXml("8", "0.8", goodEnclosure) +
                                   itemXml("42", "1.2", goodEnclosure));
    // Items one and three are equal in both versions. Only the first goes, which leaves 8, 42; an
    // upsert of build 42 would have removed both.
    const auto left = editor().deleteItem(42, "1.2", two);
    EXPECT_EQ(versions(editor().parseItems(left)), (std::vector<std::int64_t>{8, 42}));
}

TEST(AppcastEditor, MalformedFeedsAndFeedsWithoutChannelFail) {
    // Text that is not well-formed raises XmlParseError, whereas a readable document of the wrong
    // shape raises AppcastEditorError with the kind invalidStructure. Callers can tell the two
    // apart by type.
    EXPECT_THROW(editor().parseItems("<rss><channel>"), XmlParseError);
    EXPECT_THROW(editor().upsertItem(sampleItem(), std::string_view("not xml")), XmlParseError);

    const std::string noChannel = "<rss version=\"2.0\"><item/></rss>";
    // Reading, upserting and deleting must all report the missing channel with the same kind and
    // message.
    const std::vector<std::function<void()>> operations = {
        [&] { editor().parseItems(noChannel); },
        [&] { editor().upsertItem(sampleItem(), std::string_view(noChannel)); },
        [&] { editor().deleteItem(1, "1", noChannel); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            // ADD_FAILURE lets the loop go on to the remaining operations, where FAIL would leave
            // the test at the first one.
            ADD_FAILURE() << "no error";
        } catch (const AppcastEditorError& error) {
            EXPECT_EQ(error.kind(), AppcastEditorError::Kind::invalidStructure);
            EXPECT_STREQ(error.what(), "Invalid appcast structure: Missing channel element");
        }
    }

    // The first channel anywhere counts, even below another element.
    const auto nested =
        "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><wrapper><channel>" +
        itemXml("5", "0.5", goodEnclosure) + "</channel></wrapper></rss>";
    EXPECT_EQ(versions(editor().parseItems(nested)), std::vector<std::int64_t>{5});
    // The item is added inside the nested channel, and the element around it is still there
    // afterwards.
    EXPECT_NE(editor().upsertItem(sampleItem(6, "0.6"), std::string_view(nested)).find("<wrapper>"),
              std::string::npos);
}

TEST(AppcastEditor, AFeedThatCannotBeReadIsNamedWithWhatIsWrongWithIt) {
    // 300 open elements below rss and channel make 302 levels, past the limit of 256. They are not
    // closed either, so the expected message also shows that the depth is noticed before the
    // missing end tags.
    std::string deep = "<rss><channel>";
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    // Each entity refers twice to the one before it, so the text doubles at every step: l1 is two
    // times "ha" and l9 is 512 times, or 1024 characters, from a few short declarations.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"&l" + std::to_string(i - 1) + ";&l" +
                  std::to_string(i - 1) + ";\">";
    // Here a refers to b and b back to a, so expanding either one would not end.
    const std::string loop =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><rss>&a;</rss>";
    // Pairs a feed with the reason expected in the message. The two HTML pages must get the same
    // reason although only the second is well-formed, so the check for a web page cannot depend on
    // the parse succeeding.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "it is empty"},
        {" \n", "it is empty"},
        {"not xml", "it is not XML: it does not begin with an element (line 1)"},
        {"<rss><channel></rss>", "an element is closed by the end tag of another (line 1)"},
        {"<rss><channel>", "it ends before all of its elements are closed (line 1)"},
        {deep, "its elements are nested more than 256 levels deep, which is refused (line 1)"},
        {loop, "its entities expand too far or refer to each other in a loop, which is refused (line 1)"},
        {laughs + "]><rss>&l9;</rss>",
         "its entities expand too far or refer to each other in a loop, which is refused (line 1)"},
        // A login page served where the feed was expected, broken as HTML is, and well-formed.
        {"<!DOCTYPE html>\n<html><body>Sign in&nbsp;<br></body></html>", "it is a web page (HTML), not a feed"},
        {"  <HTML><body><p>Moved</p></body></HTML>", "it is a web page (HTML), not a feed"},
    };
    // The fourth argument is the address of the feed itself. The message names it, so that a user
    // can see which feed failed.
    const AppcastEditor named("Example", *Url::parse("https://downloads.example.com/"), false,
                              Url::parse("https://downloads.example.com/appcast.xml"));
    for (const auto& [feed, reason] : cases) {
        // The nested feed is over 900 characters long, so the trace shows only its beginning;
        // shorter feeds appear whole.
        SCOPED_TRACE(feed.substr(0, 60));
        try {
            named.parseItems(feed);
            ADD_FAILURE() << "read";
        } catch (const XmlParseError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The appcast https://downloads.example.com/appcast.xml cannot be read: " + reason +
                          ".");
        }
    }
}

// The prefix sp stands for the same namespace as sparkle, and a reader that compared namespaces
// would find this item complete. The editor looks for the text "sparkle:" and leaves the item out.
TEST(AppcastEditor, NamesAreMatchedByTheirLiteralPrefix) {
    const auto otherPrefix =
        "<rss "
        "xmlns:sp=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item><title>1</title>"
        "<pubDate>Mon, 21 Dec 2026 13:05:00 +0000</pubDate><sp:version>1</sp:version>"
        "<sp:shortVersionString>1</sp:shortVersionString>"
        "<enclosure url=\"https://d.example.com/a.zip\" length=\"1\" "
        "sp:edSignature=\"c2ln\"/></item></channel></rss>";
    EXPECT_TRUE(editor().parseItems(otherPrefix).empty());
}

// An entity could bring in text from elsewhere or grow without bound, so the editor refuses such a
// feed as a whole instead of dropping the reference or the item.
TEST(AppcastEditor, FeedsThatDeclareOrUseEntitiesAreRefused) {
    test::TempDir dir;
    // A file that really exists: a parser that followed the reference would find something to
    // load, and the expected exception would not come.
    const auto secret = dir.write("secret.txt", "TOP SECRET");
    const std::string item =
        "<item><title>A&e; World</title><pubDate>Mon, 21 Dec 2026 13:05:00 +0000</pubDate>"
        "<sparkle:version>1</sparkle:version>"
        "<sparkle:shortVersionString>1</sparkle:shortVersionString>" +
        goodEnclosure + "</item>";
    const std::string body =
        "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>" + item +
        "</channel></rss>";
    const std::string doctypes[] = {
        "<!DOCTYPE rss [<!ENTITY e \"Hello\">]>",
        "<!DOCTYPE rss [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]>",
        "<!DOCTYPE rss [<!ENTITY % p \"x\"><!ENTITY e \"y\">]>",
        // Not declared, but a document with an external subset may refer to it all the same.
        "<!DOCTYPE rss SYSTEM \"file://" + secret.string() + "\">",
        // No document type at all: the reference is not well-formed.
        "",
    };
    for (const auto& doctype : doctypes) {
        SCOPED_TRACE(doctype);
        const std::string feed = "<?xml version=\"1.0\"?>" + doctype + body;
        // All three operations are tried, since each takes the feed text by itself and must refuse
        // it before using any part.
        EXPECT_THROW(editor().parseItems(feed), XmlParseError);
        EXPECT_THROW(editor().upsertItem(sampleItem(2, "2"), std::string_view(feed)), XmlParseError);
        EXPECT_THROW(editor().deleteItem(1, "1", feed), XmlParseError);
    }
    // The predefined entities and character references are text like any other.
    std::string plain = body;
    plain.replace(plain.find("&e;"), 3, "&amp;&#233;");
    const auto items = editor().parseItems(plain);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "A&\u00e9 World");
}

// XML cannot hold some characters even when escaped. The editor has to refuse such an item before
// it writes, since otherwise one bad field would make the whole stored feed unreadable.
TEST(AppcastEditor, ItemsThatWouldNotReadBackAreRefusedAndTheFeedStaysReadable) {
    const std::string feed = editor().upsertItem(sampleItem(1, "1"), std::nullopt);
    // Each function spoils one field of an otherwise good item. The byte FF cannot occur in UTF-8
    // at all, while EF BF BF is well-formed UTF-8 for U+FFFF, which XML forbids; a check of the
    // encoding alone would let the second one through.
    struct Case {
        const char* name;
        std::function<void(AppcastItem&)> spoil;
    } cases[] = {
        {"control character in the title",
         [](AppcastItem& i) {
             // The literal is split because a hex escape takes every hex digit that follows:
             // joined, "\x05B" would be read as a single escape with the digits 05B.
             i.title = "A\x05"
                       "B";
         }},
        {"control character in the notes",
         [](AppcastItem& i) {
             i.releaseNotes = "Fixed &#5; and \x05"
                              " crashes";
         }},
        {"bytes that are not UTF-8", [](AppcastItem& i) { i.shortVersionString = "2\xFF"; }},
        {"a noncharacter", [](AppcastItem& i) { i.channel = "beta\xEF\xBF\xBF"; }},
        {"control character in the signature", [](AppcastItem& i) { i.edSignature = "c2ln\x01"; }},
        {"a relative enclosure URL", [](AppcastItem& i) { i.enclosureURL = *Url::parse("#a.dmg?v=1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppcastItem item = sampleItem(2, "2");
        c.spoil(item);
        EXPECT_THROW(editor().upsertItem(item, std::string_view(feed)), AppcastEditorError);
        // Also when the stored notes are kept: the item replaces one whose notes it holds.
        AppcastItem stored = editor().parseItems(feed).at(0);
        // Spoils an item that is already in the feed, so that the way that keeps the stored
        // description checks its input as strictly as the one that converts notes.
        c.spoil(stored);
        EXPECT_THROW(
            editor().upsertItem(stored, std::string_view(feed), AppcastEditor::ReleaseNotes::asStored),
            AppcastEditorError);
    }
    // A "]]>" in the notes' HTML would end the CDATA section early; it is split and reads back.
    AppcastItem item = sampleItem(2, "2");
    item.releaseNotes = "<div>a]]>b</div>";
    const auto items = editor().parseItems(editor().upsertItem(item, std::string_view(feed)));
    // Build 2 was put before the existing build 1, so its notes are in items[0] below.
    ASSERT_EQ(items.size(), 2u);
    // Searches for the text instead of comparing the whole, because the conversion to HTML may add
    // a line break around it.
    EXPECT_NE(items[0].releaseNotes.find("<div>a]]>b</div>"), std::string::npos) << items[0].releaseNotes;
}

// The time is added so that each release has an address no cache has seen. It belongs to the
// written feed only and must not reach the record.
TEST(AppcastEditor, CacheBusterIsWrittenAndDroppedOnReading) {
    auto item = sampleItem();
    item.enclosureURL = *Url::parse("https://downloads.example.com/Example.zip?token=abc");
    // The clock is read before and after the upsert, in whole seconds, so the stamp must lie
    // between the two values whatever the moment of the run.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto feed = editor(true).upsertItem(item, std::nullopt);
    const auto after =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();

    auto doc = xml::parse(feed);
    const auto url =
        *xml::attribute(xml::firstDescendant(xmlDocGetRootElement(doc.get()), "enclosure"), "url");
    // The address already has a query, so the stamp is joined with "&v=" and the token stays as it
    // was.
    const std::string prefix = "https://downloads.example.com/Example.zip?token=abc&v=";
    // Ends the test on a mismatch, because the next line cuts the prefix off by its length and
    // reads a number from the rest.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const auto stamp = std::stoll(url.substr(prefix.size()));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    const auto read = editor().parseItems(feed);
    ASSERT_EQ(read.size(), 1u);
    // The whole query is dropped on reading, token=abc included, not just the stamp. This editor
    // has the cache buster off, so the removal does not depend on that setting.
    EXPECT_EQ(read[0].enclosureURL.text(), "https://downloads.example.com/Example.zip");
}

// Saving an item that was read from a feed passes its HTML through the Markdown conversion again.
// That must change nothing, or the notes would drift with each save.
TEST(AppcastEditor, NotesReadBackAsHtmlStayTheSameWhenWrittenAgain) {
    auto item = sampleItem();
    // Mixes forms that are easily damaged on a second pass: a table, a task list, struck text, raw
    // HTML and a code block with an empty line in it.
    item.releaseNotes = "# 1.2\n\n| Fix | Where |\n|---|---|\n| crash | sync |\n\n- [x] done\n\n~~old~~ "
                        "<span class=\"x\">raw</span>\n\n```\ncode\n\nblock\n```\n";
    const auto first = editor().parseItems(editor().upsertItem(item, std::nullopt)).at(0);
    EXPECT_NE(first.releaseNotes.find("<table>"), std::string::npos);
    EXPECT_NE(first.releaseNotes.find("<span class=\"x\">raw</span>"), std::string::npos);
    // The empty line inside the code is written as the reference &#10;, so the HTML has no blank
    // line there that a second Markdown pass could take for the end of a block.
    EXPECT_NE(first.releaseNotes.find("<pre><code>code\n&#10;block\n</code></pre>"), std::string::npos);
    const auto second = editor().parseItems(editor().upsertItem(first, std::nullopt)).at(0);
    EXPECT_EQ(second.releaseNotes, first.releaseNotes);
}

// Writes in one time zone and reads in another. A date written without its offset, or read as
// local time, would come back hours away.
TEST(AppcastEditor, DatesReadBackAsTheSameInstantInAnotherTimeZone) {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    const auto feed = editor().upsertItem(sampleItem(), std::nullopt);
    // New York is five hours behind UTC in December, so 08:05 -0500 is the instant 13:05 UTC.
    EXPECT_NE(feed.find("<pubDate>Mon, 21 Dec 2026 08:05:00 -0500</pubDate>"), std::string::npos) << feed;
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    EXPECT_EQ(editor().parseItems(feed).at(0).pubDate, sampleItem().pubDate);
}

// An edit of another field must be able to leave the notes alone. With asStored the description is
// carried over as XML, provided that the record's notes still equal what the stored one reads as.
TEST(AppcastEditor, NotesKeptAsStoredKeepTheItemsDescriptionAsItStands) {
    // Feeds of other tools carry indented HTML, as CDATA or as XHTML elements.
    const std::string indented =
        "\n    <h2>What's new</h2>\n    <ul>\n        <li>Faster sync</li>\n    </ul>\n";
    const std::string cdata = "<description><![CDATA[" + indented + "]]></description>";
    const std::string elements = "<description>\n    <p><b>New</b> <i>feature</i></p>\n</description>";
    for (const std::string& description : {cdata, elements}) {
        SCOPED_TRACE(description);
        // The description goes in ahead of the enclosure through itemXml's last argument.
        const auto feed = feedWithItems(itemXml("7", "0.7", description + goodEnclosure));
        AppcastItem item = editor().parseItems(feed).at(0);
        item.title = "Renamed";

        const auto kept = editor().upsertItem(item, feed, AppcastEditor::ReleaseNotes::asStored);
        auto before = xml::parse(feed);
        auto after = xml::parse(kept);
        // Compares the description elements as XML text, so a CDATA section turned into escaped
        // text, or tags reduced to their words, would show up here.
        EXPECT_EQ(
            test::dump(after.get(), xml::firstDescendant(xmlDocGetRootElement(after.get()), "description")),
            test::dump(before.get(),
                       xml::firstDescendant(xmlDocGetRootElement(before.get()), "description")));
        // Shows that the edit itself was made, and that the equal descriptions do not come from an
        // upsert that did nothing.
        EXPECT_EQ(editor().parseItems(kept).at(0).title, "Renamed");

        // Taken for Markdown, the indented HTML would have become a code block.
        const auto converted = editor().upsertItem(item, feed);
        EXPECT_NE(editor().parseItems(converted).at(0).releaseNotes, item.releaseNotes);
    }

    // Notes that do not read as the stored description are written as they are, unconverted.
    const auto feed = feedWithItems(itemXml("7", "0.7", cdata + goodEnclosure));
    AppcastItem other = editor().parseItems(feed).at(0);
    // Four leading spaces would make this a code block in Markdown, so reading it back unchanged
    // proves that the conversion was skipped.
    other.releaseNotes = "    <p>indented</p>";
    const auto written = editor().upsertItem(other, feed, AppcastEditor::ReleaseNotes::asStored);
    EXPECT_EQ(editor().parseItems(written).at(0).releaseNotes, "    <p>indented</p>");
}

TEST(AppcastEditor, BlankTextBetweenInlineElementsIsContent) {
    const auto feed = feedWithItems(
        itemXml("7", "0.7", "<description><b>New</b> <i>feature</i></description>" + goodEnclosure) +
        "\n  <image>\n    <url>https://d.example.com/logo.png</url>\n  </image>");
    // The space between the two elements is a text node of its own that holds nothing but blank
    // space. A reader that dropped such nodes as indentation would return "Newfeature".
    EXPECT_EQ(editor().parseItems(feed).at(0).releaseNotes, "New feature");
    // Another item's upsert leaves this one's description as it was.
    const auto updated = editor().upsertItem(sampleItem(8, "0.8"), feed);
    EXPECT_NE(updated.find("<description><b>New</b> <i>feature</i></description>"), std::string::npos)
        << updated;
    // Indentation inside an element that the editor does not know is left alone too.
    EXPECT_NE(updated.find("<image>\n    <url>"), std::string::npos) << updated;
    // The new build 8 took the head, so the item with these notes is now at index 1.
    EXPECT_EQ(editor().parseItems(updated).at(1).releaseNotes, "New feature");
}

// The output is UTF-8 whatever came in, so the declaration has to change along with the bytes; a
// declaration left at the old encoding would make readers misread the text.
TEST(AppcastEditor, AFeedDeclaredInAnotherEncodingIsWrittenBackAsUtf8) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::string body = "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                             "<channel><title>Caf\xE9</title></channel></rss>";
    // FF FE is the byte order mark of little-endian UTF-16. The loop then writes each character as
    // its low byte followed by a zero, which is right for codes below 256, E9 among them.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><title>Caf") +
                      '\xE9' + "</title></channel></rss>") {
        utf16 += c;
        utf16 += '\0';
    }
    for (const Case& c : std::vector<Case>{
             {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body},
             {"UTF-16", utf16},
         }) {
        SCOPED_TRACE(c.name);
        const auto written = editor().upsertItem(sampleItem(), c.bytes);
        EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u) << written;
        // C3 A9 is the same letter in UTF-8, so the text was converted and not copied byte by
        // byte.
        EXPECT_NE(written.find("<title>Caf\xC3\xA9</title>"), std::string::npos) << written;
        EXPECT_EQ(editor().parseItems(written).size(), 1u);
    }
}

namespace {

/// The first item of the feed's channel.
xmlNode* headItem(xmlDoc* doc) {
    // An upsert puts its item before the others, so in a feed just written this is the edited
    // item.
    return xml::firstChild(xml::firstDescendant(xmlDocGetRootElement(doc), "channel"), "item");
}

/// The item's children that the record does not model, as XML text, in order.
std::vector<std::string> unmodelledChildren(xmlDoc* doc, const xmlNode* item) {
    std::vector<std::string> kept;
    for (xmlNode* child = item->children; child; child = child->next) {
        // Lists the kinds to look for by name: a new unmodelled element in the fixture has to be
        // added here, or the comparison will not cover it.
        const bool unmodelled =
            child->type == XML_COMMENT_NODE || xml::isElementNamed(child, "sparkle:releaseNotesLink") ||
            xml::isElementNamed(child, "media:thumbnail") || xml::isElementNamed(child, "sparkle:deltas");
        if (unmodelled)
            kept.push_back(test::dump(doc, child));
    }
    return kept;
}

} // namespace

// Other tools put elements and attributes into an item that AppcastItem has no field for.
// Replacing the item must carry them over, whichever modelled field was edited.
TEST(AppcastEditor, AnEditedItemKeepsWhatTheRecordDoesNotModel) {
    const std::string original = fixture("generated-feed.xml");
    const AppcastItem stored = editor().parseItems(original).at(0);
    auto before = xml::parse(original);
    const auto keptBefore = unmodelledChildren(before.get(), headItem(before.get()));
    // Makes sure that the fixture still holds all four extras; two empty lists would also compare
    // equal and prove nothing.
    ASSERT_EQ(keptBefore.size(), 4u);

    using Notes = AppcastEditor::ReleaseNotes;
    struct Edit {
        const char* name;
        std::function<void(AppcastItem&)> change;
        Notes notes;
    };
    // Edits that leave the notes alone use asStored, and those that set new notes use markdown, so
    // both ways are tested for what they keep.
    const Edit edits[] = {
        {"title only", [](AppcastItem& item) { item.title = "2.1 (45)"; }, Notes::asStored},
        {"channel", [](AppcastItem& item) { item.channel = "beta"; }, Notes::asStored},
        {"held back", [](AppcastItem& item) { item.isPublished = false; }, Notes::asStored},
        {"notes", [](AppcastItem& item) { item.releaseNotes = "## Fixed\n\n- Crash on quit\n"; },
         Notes::markdown},
        {"flags",
         [](AppcastItem& item) {
             item.isCritical = false;
             item.isPhasedRollout = true;
         },
         Notes::asStored},
        {"re-release of the build",
         [](AppcastItem& item) {
             item.pubDate += std::chrono::hours(30);
             item.enclosureURL = Url::constant("https://downloads.example.com/Example-2.1-45.zip");
             item.enclosureLength = 5200000;
             item.edSignature = "bmV3c2lnbmF0dXJl";
             item.releaseNotes = "Rebuilt.";
         },
         Notes::markdown},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Starts from the stored record every time, so the edits do not add up from one case to
        // the next.
        AppcastItem item = stored;
        edit.change(item);
        const std::string written = editor().upsertItem(item, original, edit.notes);
        auto after = xml::parse(written);
        const xmlNode* head = headItem(after.get());

        EXPECT_EQ(unmodelledChildren(after.get(), head), keptBefore);
        EXPECT_EQ(xml::attribute(head, "media:origin"), "generator");
        // Must hold before the next line reads the prefix. The item declares the media prefix
        // itself, and its kept attribute and thumbnail depend on that declaration.
        ASSERT_NE(head->nsDef, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(head->nsDef->prefix), "media");
        const xmlNode* enclosure = xml::firstChild(head, "enclosure");
        // These two attributes are foreign to the record and stay even when the re-release changes
        // the enclosure's address, length and signature.
        EXPECT_EQ(xml::attribute(enclosure, "sparkle:installationType"), "package");
        EXPECT_EQ(xml::attribute(enclosure, "media:checksum"), "sha256:abc");
        EXPECT_EQ(xml::attribute(enclosure, "url"), item.enclosureURL.text());
        // Absent, it reads as what the record holds; written, it would say what nobody said.
        EXPECT_EQ(xml::firstChild(head, "sparkle:minimumSystemVersion"), nullptr);
        const xmlNode* critical = xml::firstChild(head, "sparkle:criticalUpdate");
        // The element is there exactly when the flag is set. While it stays, its sparkle:version
        // attribute of 40 must stay too, since the record knows only the flag and could not
        // restore it.
        EXPECT_EQ(critical != nullptr, item.isCritical);
        if (critical) {
            EXPECT_EQ(xml::attribute(critical, "sparkle:version"), "40");
        }

        AppcastItem read = editor().parseItems(written).at(0);
        // New notes were given as Markdown and come back as HTML, so that field is taken over from
        // the result and the comparison covers all the others.
        if (edit.notes == Notes::markdown)
            item.releaseNotes = read.releaseNotes;
        EXPECT_EQ(read, item);
        EXPECT_EQ(test::channelChildrenExcept(written, "45"), test::channelChildrenExcept(original, "45"));
    }

    // Notes kept as stored keep the indented HTML as it stands, and every part keeps its place.
    AppcastItem renamed = stored;
    renamed.title = "2.1 (45)";
    auto kept = xml::parse(editor().upsertItem(renamed, original, Notes::asStored));
    const xmlNode* head = headItem(kept.get());
    EXPECT_EQ(test::dump(kept.get(), xml::firstChild(head, "description")),
              test::dump(before.get(), xml::firstChild(headItem(before.get()), "description")));
    // The description stays behind sparkle:releaseNotesLink, where this feed had it. A new item
    // has it before the versions, so this order shows that children are updated in place and not
    // built again.
    EXPECT_EQ(
        test::childNames(head),
        (std::vector<std::string>{"title", "pubDate", "link", "sparkle:version", "sparkle:shortVersionString",
                                  "sparkle:releaseNotesLink", "description", "media:thumbnail",
                                  "sparkle:criticalUpdate", "sparkle:deltas", "enclosure"}));
    // Steps over the text nodes that hold only indentation to reach the next real node after the
    // title.
    const xmlNode* afterTitle = xml::firstChild(head, "title")->next;
    while (afterTitle && xmlIsBlankNode(const_cast<xmlNode*>(afterTitle)))
        afterTitle = afterTitle->next;
    ASSERT_NE(afterTitle, nullptr);
    EXPECT_EQ(afterTitle->type, XML_COMMENT_NODE) << "the comment stays after the title";

    // A kept description that declares a prefix of its own declares it once.
    const auto declaring = feedWithItems(itemXml(
        "7", "0.7",
        R"(<description xmlns:h="http://www.w3.org/1999/xhtml" h:class="notes"><h:p>New</h:p></description>)" +
            goodEnclosure));
    // The description declares the prefix h on itself and uses it in an attribute and a child, so
    // copying it must bring the declaration along without adding another.
    AppcastItem seven = editor().parseItems(declaring).at(0);
    seven.title = "Renamed";
    const auto once = editor().upsertItem(seven, declaring, Notes::asStored);
    // The first and the last position agree when the declaration stands just once.
    EXPECT_EQ(once.find("xmlns:h="), once.rfind("xmlns:h=")) << once;
    EXPECT_NE(once.find(R"(h:class="notes")"), std::string::npos) << once;
    EXPECT_EQ(editor().parseItems(once).at(0).title, "Renamed");
}
