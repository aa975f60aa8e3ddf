#include "TarvoCLI/Support/StandardStreams.hpp"

#include <iostream>
#include <unistd.h>

namespace tarvo {

StandardStreams StandardStreams::process() {
    return {.input = &std::cin,
            .output = &std::cout,
            .error = &std::cerr,
            .inputDescriptor = STDIN_FILENO,
            .outputDescriptor = STDOUT_FILENO,
            .errorDescriptor = STDERR_FILENO,
            .inputIsTerminal = isatty(STDIN_FILENO) == 1,
            .outputIsTerminal = isatty(STDOUT_FILENO) == 1,
            .errorIsTerminal = isatty(STDERR_FILENO) == 1};
}

} // namespace tarvo
