/*
 * Gives a run its final exit status: flushing first pushes buffered text to the descriptor, so a
 * failed write shows in the stream's state or the recorded error number.
 */
#include "TarvoCLI/Support/OutputCheck.hpp"

#include "TarvoCLI/Support/StandardStreams.hpp"

#include <cstring>
#include <ostream>

namespace tarvo {

int OutputCheck::finish(StandardStreams& streams, int status) {
    std::ostream& output = *streams.output;
    output.flush();
    const int failure = streams.outputFailure ? streams.outputFailure() : 0;
    if (output.good() && failure == 0)
        return status;
    std::ostream& error = *streams.error;
    error << "Error: The output could not be written";
    if (failure != 0)
        error << ": " << std::strerror(failure);
    error << ". What this command printed is incomplete.\n" << std::flush;
    // An earlier failure keeps its own status: 0 becomes 1, 2 stays 2.
    return status != 0 ? status : 1;
}

} // namespace tarvo
