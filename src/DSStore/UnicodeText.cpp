/*
 * Converts text strictly between UTF-8 and UTF-16 and derives two forms of a name through ICU: one
 * for comparing and one for ordering. The conversions are written by hand and report malformed
 * input by an empty result, while the ICU paths throw when normalisation fails. Both derived forms
 * take a shortcut for pure ASCII, which never touches the ICU data.
 */
#include "DSStore/UnicodeText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tarvo::dsstore::unicode {

// Decodes one sequence per round: the lead byte gives the number of continuation bytes and the
// smallest code point allowed for that length. An empty text gives an empty string, not an absent
// one.
std::optional<std::u16string> toUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since a sequence never yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        char32_t c = *p;
        int extra = 0;
        char32_t min = 0;
        if (c < 0x80) {
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, extra = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, extra = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, extra = 3, min = 0x10000;
        } else {
            return std::nullopt;
        }
        // Must come before the continuation bytes are read, or a sequence cut off at the end would
        // read past the text.
        if (end - p - 1 < extra)
            return std::nullopt;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return std::nullopt;
            c = c << 6 | (p[i] & 0x3F);
        }
        // Rejects overlong forms, values beyond Unicode and encoded surrogates. The bytes C0 80
        // decode to 0, below the minimum of 0x80, and so fail.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        p += extra + 1;
        if (c >= 0x10000) {
            // Splits the 20 remaining bits over two units: U+1F600 leaves 0xF600, giving D83D and
            // DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::optional<std::string> toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
                return std::nullopt;
            // Reverses the split made in toUtf16; the extra increment then skips the low surrogate
            // just consumed.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// The instance is shared and owned by ICU, so callers must not delete it.
const icu::Normalizer2 &nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *instance = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || instance == nullptr)
        throw std::runtime_error("Unicode normalisation data is unavailable");
    return *instance;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

// ICU's fromUTF8 replaces malformed sequences with U+FFFD, so bad input is normalised here rather
// than refused as in toUtf16.
icu::UnicodeString decomposed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = nfd().normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size()))), status);
    if (U_FAILURE(status))
        throw std::runtime_error("Unicode normalisation failed");
    return result;
}

} // namespace

std::string canonicalForm(std::string_view utf8) {
    // ASCII text is already in NFD, so it can be returned as it is.
    if (isAscii(utf8))
        return std::string(utf8);
    std::string out;
    decomposed(utf8).toUTF8String(out);
    return out;
}

std::u16string orderKey(std::string_view utf8) {
    std::u16string key;
    if (isAscii(utf8)) {
        // The common case needs no tables: ASCII folds to lower case and has no marks.
        key.reserve(utf8.size());
        for (char c : utf8)
            key.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return key;
    }
    icu::UnicodeString text = decomposed(utf8);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < text.length();) {
        // Reads whole code points; the step below is two units for those outside the BMP, so a
        // surrogate pair is never split.
        UChar32 c = text.char32At(i);
        auto category = u_charType(c);
        if (category != U_NON_SPACING_MARK && category != U_ENCLOSING_MARK &&
            category != U_COMBINING_SPACING_MARK)
            stripped.append(c);
        i += U16_LENGTH(c);
    }
    // Folding runs on the decomposed, stripped text, so "É" ends as "e", the same key as plain
    // "E". It may lengthen the text: "ß" becomes "ss".
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    // Copies the units, because the buffer belongs to the local string.
    key.assign(reinterpret_cast<const char16_t *>(stripped.getBuffer()), std::size_t(stripped.length()));
    return key;
}

} // namespace tarvo::dsstore::unicode
