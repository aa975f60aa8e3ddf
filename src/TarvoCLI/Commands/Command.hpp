#pragma once

namespace CLI {
class App;
}

namespace tarvo {

struct CommandEnvironment;

/// One runnable command of `tarvo`. The parser fills the options that configure() binds to
/// members, then the program calls run().
class Command {
public:
    virtual ~Command() = default;

    /// Declares the command's options and arguments on its parser node.
    virtual void configure(CLI::App& app) = 0;
    /// Runs the command and gives the exit status: 0 on success, 1 after a failure it reported.
    /// An exception that leaves run() is reported as "Error: " and its text, with status 1.
    virtual int run(CommandEnvironment& environment) = 0;
};

} // namespace tarvo
