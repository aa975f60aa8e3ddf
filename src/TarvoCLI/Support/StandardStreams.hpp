#pragma once

#include <functional>
#include <iosfwd>

namespace tarvo {

/// The three streams a command talks through, with what the process knows about them. The
/// process's own are the default; tests hand in string streams or pipes so that prompts can be
/// answered and output read back.
struct StandardStreams {
    std::istream* input;
    std::ostream* output;
    std::ostream* error;
    /// The input's descriptor, used only to switch echo off for secrets; -1 when there is none.
    int inputDescriptor = -1;
    /// The descriptors of output and error, used only to ask a terminal for its width; -1 when
    /// there is none.
    int outputDescriptor = -1;
    int errorDescriptor = -1;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    bool errorIsTerminal = false;
    /// The error number of the first write to `output` that failed, 0 when none did or the stream
    /// cannot say; unset for streams that keep no such record.
    std::function<int()> outputFailure;

    /// Standard input, output and error of this process, with isatty() on each. Standard output
    /// is written straight to its descriptor, remembering the first write that failed.
    static StandardStreams process();
};

} // namespace tarvo
