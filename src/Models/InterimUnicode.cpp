/*
 * Counts, trims, decomposes and lower-cases UTF-8 text by way of ICU's UTF-16 strings, with no
 * state kept between calls. nfd and removingCombiningMarks complement each other: the second drops
 * only marks that are code points of their own, which the first splits off from precomposed
 * letters.
 */
#include "Models/InterimUnicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace tarvo::unicode {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isWhitespaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

// Each next() lands on the boundary behind one cluster, so the number of steps is the count. "e"
// followed by U+0301 gives 1; empty text gives 0.
std::size_t graphemeCount(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto string = fromUtf8(text);
    // Without an iterator the count falls back to code points, where "e" plus U+0301 counts as 2.
    if (U_FAILURE(status))
        return static_cast<std::size_t>(string.countChar32());
    iterator->setText(string);
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto string = fromUtf8(text);
    // Both ends are UTF-16 offsets moved by whole code points, so a surrogate pair is never split.
    // If everything is white space, `start` reaches `end`, the second loop does not run and the
    // result is empty.
    int32_t start = 0;
    int32_t end = string.length();
    while (start < end && isWhitespaceOrNewline(string.char32At(start)))
        start = string.moveIndex32(start, 1);
    while (end > start) {
        const int32_t previous = string.moveIndex32(end, -1);
        if (!isWhitespaceOrNewline(string.char32At(previous)))
            break;
        end = previous;
    }
    return toUtf8(icu::UnicodeString(string, start, end - start));
}

std::string nfd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFDInstance(status);
    // On either ICU failure the caller gets its input back undecomposed, with no error reported.
    if (U_FAILURE(status))
        return std::string(text);
    auto out = normalizer->normalize(fromUtf8(text), status);
    return U_FAILURE(status) ? std::string(text) : toUtf8(out);
}

// Precomposed U+00E9 is a letter and stays; after nfd it is "e" plus U+0301, and only "e" remains.
std::string removingCombiningMarks(std::string_view text) {
    const auto string = fromUtf8(text);
    icu::UnicodeString out;
    for (int32_t index = 0; index < string.length(); index = string.moveIndex32(index, 1)) {
        const UChar32 c = string.char32At(index);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0)
            out.append(c);
    }
    return toUtf8(out);
}

std::string lowercased(std::string_view text) {
    auto string = fromUtf8(text);
    // With the root locale "I" becomes "i" even where the user's language, such as Turkish, maps
    // it otherwise.
    string.toLower(icu::Locale::getRoot());
    return toUtf8(string);
}

} // namespace tarvo::unicode
