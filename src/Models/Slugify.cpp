#include "Models/Slugify.hpp"

#include "Platform/Unicode.hpp"

namespace tarvo {

std::string slugified(std::string_view text, bool trimmingHyphens) {
    const std::string folded = lowercased(removingCombiningMarks(text));
    std::string out;
    bool separator = false;
    // Every byte of a code point above 0x7F is itself above 0x7F, so walking bytes drops exactly
    // the code points that are not ASCII letters or digits.
    for (unsigned char c : folded) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            separator = true;
            continue;
        }
        if (separator && !out.empty())
            out += '-';
        separator = false;
        out += static_cast<char>(c);
    }
    if (separator && !trimmingHyphens && !out.empty())
        out += '-';
    return out;
}

} // namespace tarvo
