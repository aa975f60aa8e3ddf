#include "DSStore/Diagnostics.hpp"

#include <mutex>

namespace tarvo::dsstore {

namespace {

struct SharedHandler {
    std::mutex lock;
    DiagnosticHandler handler;
};

SharedHandler& shared() {
    static SharedHandler storage;
    return storage;
}

// Present while a read runs on this thread; it may hold an empty handler (no delivery).
thread_local std::optional<DiagnosticHandler> threadHandler;

} // namespace

DiagnosticHandler Diagnostics::handler() {
    if (threadHandler)
        return *threadHandler;
    auto& storage = shared();
    std::lock_guard guard(storage.lock);
    return storage.handler;
}

void Diagnostics::setHandler(DiagnosticHandler handler) {
    auto& storage = shared();
    std::lock_guard guard(storage.lock);
    storage.handler = std::move(handler);
}

void Diagnostics::deliver(const std::string& message) {
    // Copied out first: the handler runs outside the lock and may replace itself.
    DiagnosticHandler effective = handler();
    if (effective)
        effective(message);
}

Diagnostics::ReadScope::ReadScope() : previous_(threadHandler) { threadHandler = Diagnostics::handler(); }

Diagnostics::ReadScope::~ReadScope() { threadHandler = std::move(previous_); }

bool Diagnostics::threadHasFixedHandler() { return threadHandler.has_value(); }

} // namespace tarvo::dsstore
