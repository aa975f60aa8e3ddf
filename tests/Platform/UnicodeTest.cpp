/*
 * Runs the Unicode helpers over tables of UTF-8 text with expected results, from normalization and
 * case mapping to comparison, trimming and terminal width. Ill-formed input is handled differently
 * by each group: the text transforms put U+FFFD in place of the bad byte, trimming leaves the byte
 * as it is, and the UTF-16 conversions return no value. The loops add the input to the failure
 * trace, since many rows look alike when printed.
 */
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace tarvo;

TEST(Unicode, NormalizationFoldingAndMarks) {
    struct Case {
        const char* text;
        const char* nfc;
        const char* nfd;
        const char* withoutMarks;
        const char* folded;
        const char* lower;
    };
    // Folding and lowercasing part ways in two rows: U+00DF folds to "ss" but is already
    // lowercase, and a capital sigma at the end of a word lowercases to the final form U+03C2 but
    // folds to U+03C3. Neither composes its result, so "e" plus U+0301 stays two code points.
    // Removing marks touches only what decomposes, so U+00DF survives it.
    const Case cases[] = {
        {"\u00e9", "\u00e9", "e\u0301", "e", "\u00e9", "\u00e9"},
        {"e\u0301", "\u00e9", "e\u0301", "e", "e\u0301", "e\u0301"},
        {"Caf\u00e9 Cr\u00e8me", "Caf\u00e9 Cr\u00e8me", "Cafe\u0301 Cre\u0300me", "Cafe Creme",
         "caf\u00e9 cr\u00e8me", "caf\u00e9 cr\u00e8me"},
        {"\u00dc", "\u00dc", "U\u0308", "U", "\u00fc", "\u00fc"},
        {"Stra\u00dfe", "Stra\u00dfe", "Stra\u00dfe", "Stra\u00dfe", "strasse", "stra\u00dfe"},
        {"\u212b", "\u00c5", "A\u030a", "A", "\u00e5", "\u00e5"},
        {"\u03a3\u0391\u03a3", "\u03a3\u0391\u03a3", "\u03a3\u0391\u03a3", "\u03a3\u0391\u03a3",
         "\u03c3\u03b1\u03c3", "\u03c3\u03b1\u03c2"},
        {"\u0130", "\u0130", "I\u0307", "I", "i\u0307", "i\u0307"},
        {"a\xff", "a\ufffd", "a\ufffd", "a\ufffd", "a\ufffd", "a\ufffd"},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toNfc(c.text), c.nfc);
        EXPECT_EQ(toNfd(c.text), c.nfd);
        EXPECT_EQ(removingCombiningMarks(c.text), c.withoutMarks);
        EXPECT_EQ(caseFolded(c.text), c.folded);
        EXPECT_EQ(lowercased(c.text), c.lower);
    }
}

TEST(Unicode, GraphemeCountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    // A cluster can span many code points: four emoji joined by U+200D count once, and so do a
    // base with three marks or three Hangul jamo. Regional indicators pair up, so four of them
    // make two flags. CR LF is one cluster, which gives 3 for "a\r\nb".
    const Case cases[] = {
        {"", 0},
        {"beta", 4},
        {"\u00e9", 1},
        {"e\u0301", 1},
        {"e\u0301\u0323\u0308", 1},
        {"Cafe\u0301", 4},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},
        {"\U0001F44D\U0001F3FD", 1},
        {"\U0001F1EB\U0001F1EE\U0001F1F8\U0001F1EA", 2},
        {"a\r\nb", 3},
        {"\u1112\u1161\u11ab", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

TEST(Unicode, Utf16ConversionRefusesIllFormedText) {
    // The four characters take 1, 3, 4 and 2 bytes in UTF-8 but 1, 1, 2 and 1 units in UTF-16, so
    // both the surrogate pair and every UTF-8 length are covered.
    const std::string text = "a\u20ac\U0001F600\u00e9";
    const std::u16string units = u"a\u20ac\U0001F600\u00e9";
    EXPECT_EQ(utf8ToUtf16(text), units);
    EXPECT_EQ(utf16ToUtf8(units), text);
    EXPECT_EQ(utf8ToUtf16(""), u"");
    // The lengths are passed explicitly because a plain literal would end at the embedded NUL.
    EXPECT_EQ(utf8ToUtf16(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));

    // In order: a byte that UTF-8 never uses, a stray continuation byte, a cut sequence, an
    // overlong NUL, the surrogates U+D800 and U+DFFF, and U+110000, one past the last code point.
    for (const char* bad :
         {"\xff", "a\x80", "\xe2\x82", "\xc0\x80", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(utf8ToUtf16(bad));
    }
    // A lone high surrogate, a lone low one, a high one followed by a letter, and a pair in the
    // wrong order. The third literal is split so that its "a" is not read as another hex digit.
    const std::u16string unpaired[] = {u"\xD800", std::u16string(u"a\xDC00"),
                                       std::u16string(u"\xD83D"
                                                      u"a"),
                                       std::u16string(u"\xDE00\xD83D")};
    for (const auto& bad : unpaired)
        EXPECT_FALSE(utf16ToUtf8(bad)) << bad.size();
}

TEST(Unicode, TrimmingRemovesUnicodeWhitespaceAtBothEnds) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    // Whitespace inside the text stays, as between "nightly" and "build". U+200B is not whitespace
    // in Unicode despite being a zero width space, so it is kept.
    const Case cases[] = {
        {"  beta\n", "beta"},
        {"\t\r\n\u00a0\u2028\u3000 nightly build \u2029\u0085\u000b\u000c", "nightly build"},
        {"\u200bbeta\u200b", "\u200bbeta\u200b"},
        {" \n\t ", ""},
        {"", ""},
        {" \xff ", "\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.trimmed);
    }
}

TEST(Unicode, LocalizedNumericCompareSortsNamesLikeAFileBrowser) {
    // The C locale's own collation is ASCII order; names must still sort as words.
    ::setenv("LC_ALL", "C", 1);
    // Runs of digits compare by value, so 9 comes before 10, although the character "1" sorts
    // before "9".
    EXPECT_EQ(localizedNumericCompare("App 9", "App 10"), std::weak_ordering::less);
    EXPECT_EQ(localizedNumericCompare("app 10", "App 9"), std::weak_ordering::greater);
    EXPECT_EQ(localizedNumericCompare("App", "app"), std::weak_ordering::equivalent);
    EXPECT_EQ(localizedNumericCompare("Version 1.10", "Version 1.9"), std::weak_ordering::greater);

    std::vector<std::string> names = {"beta", "App 10", "\u00c9clair", "app 2", "Zeta", "App 1", "eclair"};
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return localizedNumericCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"App 1", "app 2", "App 10", "beta", "eclair", "\u00c9clair",
                                               "Zeta"}));
}

TEST(Unicode, CompareIgnoringCaseAndDiacritics) {
    struct Case {
        const char* a;
        const char* b;
        std::weak_ordering order;
    };
    // Digits are compared as plain characters here, so "App 10" precedes "App 9", the reverse of
    // localizedNumericCompare. Folding can change the length, which is how U+00DF matches "SS".
    const Case cases[] = {
        {"A", "a", std::weak_ordering::equivalent},
        {"\u00e9", "E", std::weak_ordering::equivalent},
        {"e\u0301", "\u00e9", std::weak_ordering::equivalent},
        {"Stra\u00dfe", "STRASSE", std::weak_ordering::equivalent},
        {"\u0130", "i", std::weak_ordering::equivalent},
        {"a", "b", std::weak_ordering::less},
        {"Z", "a", std::weak_ordering::greater},
        {"App", "App 2", std::weak_ordering::less},
        {"App 10", "App 9", std::weak_ordering::less},
        // By UTF-16 code units a surrogate (D83D) sorts before a fullwidth letter (FF41).
        {"\U0001F600", "\uff21", std::weak_ordering::less},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        EXPECT_EQ(compareIgnoringCaseAndDiacritics(c.a, c.b), c.order);
    }
}

TEST(Unicode, DisplayWidthCountsTerminalColumns) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    // Wide characters take two columns, so the rocket, a space and "go" make 2 + 1 + 2 = 5. Some
    // literals are split because a hex escape would otherwise swallow the letter after it.
    for (const Case& c : {
             Case{"", 0}, Case{"Logging in", 10}, Case{"caf\xC3\xA9", 4}, // é composed
             Case{"cafe\xCC\x81", 4},                                     // e + combining acute
             Case{"\xE6\x97\xA5\xE6\x9C\xAC", 4},                         // 日本: wide
             Case{"\xF0\x9F\x9A\x80 go", 5},                              // 🚀: wide
             Case{"\xE2\xA0\x8B \xE2\x9C\x94", 3},                        // ⠋ ✔: narrow
             Case{"a\x1b"
                  "b",
                  2}, // a control takes no column
             Case{"\xFF"
                  "a",
                  2}, // an ill-formed byte shows as one replacement
         }) {
        EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
    }
    // Cut between characters: a wide one that would not fit stays out whole, a combining mark
    // stays with its base.
    EXPECT_EQ(prefixFittingWidth("\xE6\x97\xA5\xE6\x9C\xAC", 3), "\xE6\x97\xA5");
    // The width without "!" is already 4, and the accent adds no column, so it is kept although
    // the limit is reached at "e".
    EXPECT_EQ(prefixFittingWidth("cafe\xCC\x81!", 4), "cafe\xCC\x81");
    // A limit beyond the text's width returns it unchanged, without padding.
    EXPECT_EQ(prefixFittingWidth("short", 80), "short");
}
