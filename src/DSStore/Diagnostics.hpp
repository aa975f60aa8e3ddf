#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarvo::dsstore {

/// Receives the problems that a read reports without failing.
using DiagnosticHandler = std::function<void(const std::string&)>;

/// The process-wide diagnostic channel. A read fixes the handler of its thread for its whole
/// run, so a handler changed meanwhile (on any thread) does not affect it.
class Diagnostics {
public:
    /// The calling thread's effective handler: the one a running read fixed, else the shared one.
    static DiagnosticHandler handler();
    /// Replaces the shared handler; a read already running keeps the one it fixed.
    static void setHandler(DiagnosticHandler handler);
    /// Delivers a message to the effective handler, or drops it when there is none.
    static void deliver(const std::string& message);

    /// Fixes the calling thread's effective handler until the scope ends, restoring what the
    /// thread had before on every way out.
    class ReadScope {
    public:
        ReadScope();
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        std::optional<DiagnosticHandler> previous_;
    };

    /// Whether the calling thread currently has a handler fixed by a read (for tests).
    static bool threadHasFixedHandler();
};

} // namespace tarvo::dsstore
