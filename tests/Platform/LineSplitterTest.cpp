/*
 * Feeds text to the line splitter in pieces, as a pipe would deliver it, and compares the lines
 * that come out. The cases cover where a line ends, how bytes that are not UTF-8 are replaced, and
 * what happens at the length limit.
 */
#include "Platform/LineSplitter.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using testing::ElementsAreArray;

namespace {

// feed() returns false when a line passes the maximum, which is recorded here as a marker among
// the lines. finish() then hands out text that had no closing break, such as the "c" of "b\rc".
std::vector<std::string> split(const std::vector<std::string>& pieces, std::size_t maximum = 100) {
    LineSplitter splitter(maximum);
    std::vector<std::string> lines;
    auto emit = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& piece : pieces)
        if (!splitter.feed(piece, emit))
            lines.emplace_back("<too long>");
    splitter.finish(emit);
    return lines;
}

} // namespace

TEST(LineSplitter, CutsAtEveryKindOfBreakAcrossPieces) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"a\r\nb\rc"}, {"a", "b", "c"}},
        {{"a\r", "\nb"}, {"a", "b"}}, // CRLF split between pieces is one break
        {{"a\r", "b"}, {"a", "b"}},
        {{"\n\n"}, {"", ""}}, // empty lines are lines
        {{"ab", "c", "d\ne"}, {"abcd", "e"}},
        {{"caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}}, // a character split between pieces stays whole
        {{"a\xFF"
          "b\n"},
         {"a\xEF\xBF\xBD"
          "b"}},                                                        // invalid UTF-8 becomes U+FFFD
        {{"\xED\xA0\x80\n"}, {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}, // a surrogate is not UTF-8
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pieces));
        EXPECT_THAT(split(c.pieces), ElementsAreArray(c.lines));
    }
}

TEST(LineSplitter, RefusesALineLongerThanTheMaximum) {
    // The break is not counted: four characters and a newline fit a maximum of 4.
    EXPECT_THAT(split({std::string(4, 'x') + "\n"}, 4), ElementsAreArray({"xxxx"}));
    // 2 + 3 characters pass the limit of 4. The piece that overflows is dropped, but the "xx" held
    // before it still comes out at the end.
    EXPECT_THAT(split({"xx", "xxx"}, 4), ElementsAreArray({"<too long>", "xx"}));
    EXPECT_THAT(split({"ok\nxxxxx\n"}, 4), ElementsAreArray({"ok", "<too long>"}));
}
