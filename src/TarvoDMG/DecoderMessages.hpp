#pragma once
// What Qt's picture readers say while they decode (libpng prints "libpng error: ..." lines
// through Qt's message handler): kept from the user, who is told in the program's own words, and
// written to the log instead.

#include <string>
#include <vector>

namespace tarvo {

/// While it lives, Qt's messages from this thread are kept here rather than printed; those of
/// other threads go on as before. Nests.
class DecoderMessages {
public:
    DecoderMessages();
    ~DecoderMessages();
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;

    const std::vector<std::string>& messages() const { return messages_; }

private:
    friend struct DecoderMessagesHandler;
    std::vector<std::string> messages_;
    DecoderMessages* outer_;
};

} // namespace tarvo
