#pragma once

// Interim stand-in for the platform's Signal, holding only what the data model uses. It is
// replaced by Platform/Signal.hpp once that is available.

#include <cstddef>
#include <functional>
#include <map>

namespace tarvo {

template <class... Args> class Signal {
public:
    using Connection = std::size_t;

    Connection connect(std::function<void(Args...)> slot) {
        slots_.emplace(++last_, std::move(slot));
        return last_;
    }
    void disconnect(Connection connection) { slots_.erase(connection); }
    void emit(Args... args) const {
        // A slot may disconnect itself: call a copy.
        const auto slots = slots_;
        for (const auto &[connection, slot] : slots)
            slot(args...);
    }

private:
    std::map<Connection, std::function<void(Args...)>> slots_;
    Connection last_ = 0;
};

} // namespace tarvo
