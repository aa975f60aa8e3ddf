/*
 * Collects bytes in pending_ until a break arrives, then repairs and emits the line. Both pending_
 * and afterCarriageReturn_ outlast a call, so lines and "\r\n" pairs may be split between feeds;
 * finish must follow the last feed.
 */
#include "Platform/LineSplitter.hpp"

#include "Platform/Utf8.hpp"

namespace tarvo {

bool LineSplitter::feed(std::string_view bytes, const Emit& emit) {
    while (!bytes.empty()) {
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (bytes.front() == '\n') {
                bytes.remove_prefix(1);
                continue;
            }
        }
        std::size_t breakAt = bytes.find_first_of("\r\n");
        std::string_view piece = bytes.substr(0, breakAt);
        // Checked before appending, so pending_ never outgrows the limit; a line of exactly
        // maximumLineLength_ bytes still passes.
        if (pending_.size() + piece.size() > maximumLineLength_)
            return false;
        pending_.append(piece);
        if (breakAt == std::string_view::npos)
            break;
        afterCarriageReturn_ = bytes[breakAt] == '\r';
        bytes.remove_prefix(breakAt + 1);
        std::string line = utf8::repaired(pending_);
        pending_.clear();
        emit(line);
    }
    return true;
}

void LineSplitter::finish(const Emit& emit) {
    if (pending_.empty())
        return;
    std::string line = utf8::repaired(pending_);
    pending_.clear();
    emit(line);
}

} // namespace tarvo
