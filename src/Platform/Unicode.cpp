/*
 * Implements the text operations on top of ICU. Most of them widen the UTF-8 input to an
 * icu::UnicodeString, transform it there and write UTF-8 back, while the width, prefix and
 * trimming functions walk the bytes in place, so a prefix or a trimmed text is a slice of the
 * original bytes. An ICU failure becomes a std::runtime_error through check, except in the strict
 * conversions, which answer it with an absent result. The one state kept here between calls is the
 * collator that each thread builds for itself.
 */
#include "Platform/Unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace tarvo {

namespace {

// U_FAILURE holds for errors alone, so ICU's warnings, such as the one for using default locale
// data, do not throw.
void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString normalized(const icu::UnicodeString& text, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer =
        compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    // Checked before the pointer is used, since a failed lookup gives no normalizer to call. The
    // instance belongs to ICU and must not be deleted.
    check(status, "Unicode normalizer");
    icu::UnicodeString result = normalizer->normalize(text, status);
    check(status, "Unicode normalization");
    return result;
}

// Decomposing first is what makes a precomposed letter lose its accent: U+00E9 becomes "e" and
// U+0301, and only the second is dropped.
icu::UnicodeString withoutMarks(const icu::UnicodeString& text) {
    icu::UnicodeString decomposed = normalized(text, false);
    icu::UnicodeString result;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0)
            result.append(c);
        // A code point beyond U+FFFF takes two UTF-16 units, so a step of one would land inside a
        // surrogate pair.
        i += U16_LENGTH(c);
    }
    return result;
}

/// Runs an ICU conversion twice, to measure and to fill. With no substitution character (the
/// sentinel) every ill-formed sequence is an error, and the result is absent.
template <typename Out, typename Convert> std::optional<Out> convertStrictly(Convert convert) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The measuring call has no buffer, so an overflow error is its normal outcome and still sets
    // the length. Empty input needs no room and gives length 0 without an error.
    convert(nullptr, 0, &length, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    Out out(static_cast<std::size_t>(length), typename Out::value_type{});
    // ICU functions return at once when they are handed a failing status, so the overflow of the
    // first call must be cleared.
    status = U_ZERO_ERROR;
    // The buffer has exactly the measured length, without room for a terminator. ICU reports that
    // as a warning, which U_FAILURE does not count.
    convert(out.data(), length, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return out;
}

// The zero-width tests must come before the East Asian width: U+3099 is a combining mark that
// Unicode also lists as wide, and would otherwise count two columns.
std::size_t codePointWidth(UChar32 c) {
    const auto category = U_GET_GC_MASK(c);
    if (c == 0x200B || (category & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_CF_MASK | U_GC_CC_MASK)) != 0)
        return 0;
    // Hangul medial vowels and final consonants join the syllable before them.
    if (c >= 0x1160 && c <= 0x11FF)
        return 0;
    const auto eastAsian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH)
        return 2;
    // Emoji shown as pictures are two columns wide on today's terminals.
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION))
        return 2;
    return 1;
}

/// Calls `visit(width, end)` for each code point with the byte offset just after it; stops
/// when it returns false. Ill-formed bytes count as U+FFFD.
template <typename Visit> void forEachCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past what it read and sets c negative for an ill-formed sequence, so the
        // loop advances on bad bytes too.
        U8_NEXT(bytes, i, length, c);
        if (!visit(codePointWidth(c < 0 ? 0xFFFD : c), static_cast<std::size_t>(i)))
            return;
    }
}

} // namespace

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    forEachCodePoint(text, [&](std::size_t columns, std::size_t) {
        width += columns;
        return true;
    });
    return width;
}

// Zero-width code points still fit once the columns are used up, so marks after the last character
// are taken along. With 3 columns and two wide characters, the first brings the width to 2, the
// second would make 4, and the cut falls after the first.
std::string prefixFittingWidth(std::string_view text, std::size_t columns) {
    std::size_t width = 0;
    std::size_t end = 0;
    forEachCodePoint(text, [&](std::size_t w, std::size_t after) {
        if (width + w > columns)
            return false;
        width += w;
        end = after;
        return true;
    });
    return std::string(text.substr(0, end));
}

std::string toNfc(std::string_view text) { return toUtf8(normalized(fromUtf8(text), true)); }

std::string toNfd(std::string_view text) { return toUtf8(normalized(fromUtf8(text), false)); }

std::string removingCombiningMarks(std::string_view text) { return toUtf8(withoutMarks(fromUtf8(text))); }

// The default folding leaves out the Turkic mappings, so "I" gives "i" whatever the user's locale.
std::string caseFolded(std::string_view text) { return toUtf8(fromUtf8(text).foldCase(U_FOLD_CASE_DEFAULT)); }

std::string lowercased(std::string_view text) {
    return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot()));
}

std::size_t graphemeCount(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status, "grapheme break iterator");
    // The iterator refers to this string while it runs, so it needs a named variable that outlives
    // the loop.
    icu::UnicodeString unicode = fromUtf8(text);
    breaks->setText(unicode);
    std::size_t count = 0;
    breaks->first();
    // Each call moves to the next boundary after the start, so the boundaries counted equal the
    // clusters: "e" with U+0301 gives 1, and empty text gives 0.
    while (breaks->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    return convertStrictly<std::u16string>(
        [&](char16_t* out, int32_t capacity, int32_t* length, UErrorCode* status) {
            u_strFromUTF8WithSub(out, capacity, length, text.data(), static_cast<int32_t>(text.size()),
                                 U_SENTINEL, nullptr, status);
        });
}

std::optional<std::string> utf16ToUtf8(std::u16string_view text) {
    return convertStrictly<std::string>(
        [&](char* out, int32_t capacity, int32_t* length, UErrorCode* status) {
            u_strToUTF8WithSub(out, capacity, length, text.data(), static_cast<int32_t>(text.size()),
                               U_SENTINEL, nullptr, status);
        });
}

// Moves two byte offsets inwards over white space. An ill-formed byte ends the trimming on its
// side and is copied unchanged; text of nothing but white space leaves begin at size and gives an
// empty string.
std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto size = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = 0;
    while (begin < size) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, size, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    int32_t end = size;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // Reading backwards is bounded by begin, so the second loop cannot run into what the first
        // has removed.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::weak_ordering localizedNumericCompare(std::string_view a, std::string_view b) {
    // A collator is costly to build and not to be shared between threads while in use.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // The C and POSIX locales map to "en_US_POSIX", whose collation is ASCII order with upper
        // case first; a list of names shown to a person wants the ordinary English order.
        icu::Locale locale = icu::Locale::getDefault();
        // The collator is made at a thread's first call and kept, so a later change of the default
        // locale does not reach that thread.
        if (std::string_view(locale.getVariant()) == "POSIX")
            locale = icu::Locale(locale.getLanguage(), locale.getCountry());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        check(status, "collator");
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Secondary strength leaves out case, a tertiary difference, but still tells accents
        // apart: "a" and "A" are equivalent, "a" and "á" are not.
        made->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
        check(status, "collator attributes");
        return made;
    }();
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    check(status, "collation");
    if (result == UCOL_LESS)
        return std::weak_ordering::less;
    return result == UCOL_GREATER ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::weak_ordering compareIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    // Folding can bring out a mark of its own (the dot of a capital dotted I), so marks go last.
    auto key = [](std::string_view text) {
        // withoutMarks decomposes once more after the folding, so that marks within folded
        // characters are separated and dropped as well.
        return withoutMarks(normalized(fromUtf8(text), false).foldCase(U_FOLD_CASE_DEFAULT));
    };
    // UnicodeString compares UTF-16 code units.
    int8_t order = key(a).compare(key(b));
    // In code unit order a character beyond U+FFFF sorts by its surrogates: U+1F600 starts with
    // D83D and so comes before U+FFFD.
    if (order < 0)
        return std::weak_ordering::less;
    return order > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

} // namespace tarvo
