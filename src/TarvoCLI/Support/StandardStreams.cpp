#include "TarvoCLI/Support/StandardStreams.hpp"

#include <cerrno>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace tarvo {

namespace {

/// Standard output written to its descriptor, keeping the error of the first write that failed:
/// the run's end tells it (a full disk, a closed pipe), which the C library's buffer would not.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor) : descriptor_(descriptor) { reset(); }

    int failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    void reset() { setp(buffer_, buffer_ + sizeof buffer_); }

    bool drain() {
        const char* next = pbase();
        while (next < pptr()) {
            const ssize_t written = ::write(descriptor_, next, static_cast<std::size_t>(pptr() - next));
            if (written > 0) {
                next += written;
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else {
                // What could not be written is dropped: trying it again at every flush would only
                // repeat the failure.
                if (failure_ == 0)
                    failure_ = written < 0 ? errno : EIO;
                reset();
                return false;
            }
        }
        reset();
        return failure_ == 0;
    }

    int descriptor_;
    int failure_ = 0;
    char buffer_[16384];
};

DescriptorBuffer& standardOutputBuffer() {
    // Never destroyed: std::cout flushes through it when the process exits.
    static DescriptorBuffer* buffer = [] {
        auto* made = new DescriptorBuffer(STDOUT_FILENO);
        std::cout.rdbuf(made);
        return made;
    }();
    return *buffer;
}

} // namespace

StandardStreams StandardStreams::process() {
    DescriptorBuffer& output = standardOutputBuffer();
    const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    // A person at a terminal sees each piece as it is printed, as a line-buffered stream showed it.
    if (outputIsTerminal)
        std::cout.setf(std::ios::unitbuf);
    return {.input = &std::cin,
            .output = &std::cout,
            .error = &std::cerr,
            .inputDescriptor = STDIN_FILENO,
            .outputDescriptor = STDOUT_FILENO,
            .errorDescriptor = STDERR_FILENO,
            .inputIsTerminal = isatty(STDIN_FILENO) == 1,
            .outputIsTerminal = outputIsTerminal,
            .errorIsTerminal = isatty(STDERR_FILENO) == 1,
            .outputFailure = [&output] { return output.failure(); }};
}

} // namespace tarvo
