// What reading a feed may cost: every case below is measured by the heap it takes at its peak,
// which stays within sixteen times the feed's size plus 8 MiB (the property list readers' bound),
// whether the feed is read or refused, and the cases that no real feed meets are refused with a
// reason that says what is wrong.

#include "Appcast/AppcastEditor.hpp"
#include "Appcast/XmlDocument.hpp"

#include "FeedHelpers.hpp"
#include "support/PeakAllocation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tarvo;
using testing::HasSubstr;

namespace {

AppcastEditor editor() {
    return AppcastEditor("Example", *Url::parse("https://downloads.example.com/"), false);
}

const std::string sparkle = "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"";

std::string feed(const std::string& items, const std::string& declaration = "<?xml version=\"1.0\"?>") {
    return declaration + "\n<rss " + sparkle + " version=\"2.0\">\n<channel>\n<title>Example</title>\n" +
           items + "</channel>\n</rss>\n";
}

/// An item as a release writes it, laid out as the editor lays it out.
std::string item(int build, const std::string& enclosureExtra = "") {
    const std::string n = std::to_string(build);
    return "    <item>\n      <title>1." + n + " (" + n +
           ")</title>\n      <pubDate>Mon, 21 Dec 2026 13:05:00 +0000</pubDate>\n"
           "      <sparkle:version>" +
           n + "</sparkle:version>\n      <sparkle:shortVersionString>1." + n +
           "</sparkle:shortVersionString>\n      "
           "<sparkle:minimumSystemVersion>13.0</sparkle:minimumSystemVersion>\n"
           "      <description><![CDATA[<h2>Changes</h2>\n<ul>\n<li>Faster <strong>sync</strong> in build " +
           n +
           "</li>\n<li>Fixes for the menu bar and the settings window</li>\n</ul>\n]]></description>\n"
           "      <enclosure url=\"https://downloads.example.com/Example-1." +
           n + ".zip\" length=\"" + std::to_string(5000000 + build) +
           "\" type=\"application/octet-stream\" "
           "sparkle:edSignature=\"c2lnbmF0dXJlIG9mIGJ1aWxkIHRoYXQgaXMgbG9uZyBlbm91Z2ggdG8gbG9vayByZWFs\"" +
           enclosureExtra + "/>\n    </item>\n";
}

// Numbers the names because XML forbids an attribute to appear twice in one tag, which would be a
// different fault from having too many. The leading space lets the text directly follow a tag
// name: a count of 2 gives a0 and a1, both empty.
std::string attributes(int count, int from = 0) {
    std::string text;
    for (int index = from; index < from + count; ++index)
        text += " a" + std::to_string(index) + "=\"\"";
    return text;
}

std::string repeated(const std::string& part, std::size_t times) {
    std::string text;
    text.reserve(part.size() * times);
    for (std::size_t index = 0; index < times; ++index)
        text += part;
    return text;
}

/// ASCII text as UTF-16, little-endian, with its byte order mark.
std::string utf16(const std::string& ascii) {
    std::string text = "\xFF\xFE";
    for (const char c : ascii) {
        text += c;
        // Appended as a char, since a string literal of one zero byte would count as empty and add
        // nothing. The zero is the high byte, which follows the low one: "<" becomes 3C 00. This
        // holds for ASCII input only.
        text += '\0';
    }
    return text;
}

std::string manyItems(int count) {
    std::string items;
    // Counts down so that the highest build comes first: a count of 3 gives builds 3, 2, 1.
    for (int build = count; build >= 1; --build)
        items += item(build);
    return items;
}

} // namespace

// Works in three steps: it builds every feed, runs each one under the heap counter while storing
// what happened, and only then checks the stored results.
TEST(FeedAmplification, EveryFeedCostsASmallMultipleOfItsSizeAndWhatNoFeedHoldsIsRefused) {
    // Exactly at the limit on attributes, so one such element is accepted below, while 1,500 of
    // them are refused for their total cost instead.
    const std::string elementOf256 = "<x" + attributes(256) + "/>";
    // Three nested elements declare 90 prefixes each, so none nears the limit of 256 attributes.
    // Declarations stay in force inside their element and add up with the one on the rss tag: 91,
    // 181, then 271, which passes 256 at the third level.
    std::string nestedNamespaces;
    for (int level = 0; level < 3; ++level) {
        nestedNamespaces += "<n" + std::to_string(level);
        for (int index = 0; index < 90; ++index)
            nestedNamespaces +=
                " xmlns:p" + std::to_string(level) + "_" + std::to_string(index) + "=\"urn:x\"";
        nestedNamespaces += ">";
    }
    nestedNamespaces += "</n2></n1></n0>";
    struct Case {
        const char* name;
        std::string feed;
        // Zero differs from no value: the item with only a title and a long description is read
        // without error but yields no items.
        std::optional<std::size_t> items; // read, with that many items; else refused
        std::string reason;               // what the refusal says
    };
    const std::vector<Case> cases = {
        {"a real feed of 8,000 items", feed(manyItems(8000)), 8000, ""},
        {"one item whose notes are 8 MB of text",
         feed("<item><title>1</title><description>" + std::string(8 << 20, 'n') + "</description></item>"), 0,
         ""},
        {"an enclosure of 20,000 attributes", feed(item(1, attributes(20000))), std::nullopt,
         "an element has more than 256 attributes, which is refused (line 17)"},
        {"an element of 200,000 attributes, in another encoding",
         feed("<x" + attributes(200000) + "/>", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>"),
         std::nullopt, "an element has more than 256 attributes, which is refused (line 5)"},
        // In UTF-16 the tags are counted by expat alone, which stops at the fault: the tree parser,
        // which reads on after one, is not given what expat did not see.
        {"an element of 200,000 attributes after a fault, in UTF-16",
         utf16(
             feed("<a></b>\n<x" + attributes(200000) + "/>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>")),
         std::nullopt, "an element is closed by the end tag of another (line 5)"},
        {"an element of 256 attributes", feed(elementOf256 + item(1)), 1, ""},
        {"a feed of elements of 256 attributes each", feed(repeated(elementOf256 + "\n", 1500)), std::nullopt,
         "its elements, attributes and text would take more than 12 times its size in memory, far more than "
         "a "
         "feed holds, which is refused"},
        {"270 namespace declarations in force", feed(nestedNamespaces), std::nullopt,
         "more than 256 namespace declarations are in force at once, which is refused (line 5)"},
        {"a million empty elements", feed(repeated("<a/>", 1'000'000)), std::nullopt,
         "its elements, attributes and text would take more than 12 times its size in memory, far more than "
         "a "
         "feed holds, which is refused"},
        {"a million entity references",
         feed(repeated("&e;", 1'000'000), "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"x\">]>"),
         std::nullopt,
         "its elements, attributes and text would take more than 12 times its size in memory, far more than "
         "a "
         "feed holds, which is refused"},
        {"elements nested 20,000 deep", feed(repeated("<a>", 20'000)), std::nullopt,
         "its elements are nested more than 256 levels deep, which is refused (line 5)"},
    };
    const AppcastEditor reader = editor();
    // All three vectors get their full size before measuring starts, so that none of them grows
    // during a case and adds to its peak. Each case writes only to the slots at its own index.
    std::vector<std::optional<std::uint64_t>> peaks(cases.size());
    std::vector<std::string> outcomes(cases.size());
    std::vector<std::size_t> counts(cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        // Parsing and writing back are measured together. The parsed items stay alive during the
        // write, so the peak includes both.
        peaks[index] = test::peakAllocationDuring([&] {
            try {
                const auto read = reader.parseItems(c.feed);
                counts[index] = read.size();
                // A release reads the feed and writes it back with its item.
                const std::string written =
                    reader.upsertItem(test::sampleItem(99'999, "9.9"), std::string_view(c.feed));
                // The feed written back must be longer than the one read, since an item went in.
                // Otherwise the outcome is a text that matches neither kind of expectation, and
                // the case fails.
                outcomes[index] = written.size() > c.feed.size() ? "read" : "written short";
            } catch (const XmlParseError& error) {
                // The message is kept as the outcome and compared later. Only this exception type
                // counts as a refusal.
                outcomes[index] = error.what();
            }
        });
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // The skip returns from the whole test, so without a heap count the outcomes are not
        // checked either.
        if (!peaks[index])
            GTEST_SKIP() << "the heap is counted only in the build with AddressSanitizer";
        // The fixed 8 MiB leaves room for feeds of a few kilobytes, and the multiple dominates for
        // large ones: 3,000,000 bytes of feed may take 48,000,000 + 8,388,608 = 56,388,608 bytes.
        const std::uint64_t bound = 16 * c.feed.size() + (std::uint64_t(8) << 20);
        // Puts the measured peak in the test report even when the case passes, so a rise towards
        // the bound can be seen.
        RecordProperty(c.name, std::to_string(*peaks[index]));
        EXPECT_LE(*peaks[index], bound) << "bytes at the peak, for " << c.feed.size() << " bytes of feed";
        if (c.items) {
            EXPECT_EQ(outcomes[index], "read");
            EXPECT_EQ(counts[index], *c.items);
        } else {
            // Matches a part of the message, because other text may surround it. Including the
            // words before the reason ties the match to where the reason begins.
            EXPECT_THAT(outcomes[index], HasSubstr("cannot be read: " + c.reason));
        }
    }
}
