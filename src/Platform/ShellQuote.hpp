#pragma once

#include <string>
#include <string_view>

namespace tarvo {

/// `text` as one word for a POSIX shell: unchanged when it holds only letters, digits and
/// "/._-+,", otherwise in single quotes (a quote inside written as '\'').
std::string shellQuoted(std::string_view text);

} // namespace tarvo
