#pragma once

#include <string>
#include <string_view>

namespace tarvo {

/// The identifier form of a product name: diacritics folded away, lower-cased, ASCII letters
/// and digits kept, every run of other characters one "-" between them. The result never begins
/// with "-"; with trimmingHyphens false a run at the end leaves one trailing "-" (so that a
/// hyphen can be typed at the end of an identifier field).
std::string slugified(std::string_view text, bool trimmingHyphens);

} // namespace tarvo
