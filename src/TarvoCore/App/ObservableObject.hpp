#pragma once

// Change notification of the core's controllers: one signal per controller that names the
// property that changed. A compared property notifies only when a write really changes it; an
// error property notifies on every write.

#include "Platform/Signal.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace tarvo {

class ObservableObject {
public:
    virtual ~ObservableObject() = default;

    /// Emitted with the property's name after each change.
    Signal<std::string_view>& changed() { return changed_; }

protected:
    /// Stores `value` and notifies, unless it equals what is there.
    template <class T> void write(T& field, T value, std::string_view name) {
        if (field == value)
            return;
        field = std::move(value);
        changed_.emit(name);
    }
    /// Tells the observers that `name` changed, for controllers that store under a lock of their
    /// own and must not hold it while observers run.
    void notify(std::string_view name) { changed_.emit(name); }
    /// Stores `value` and notifies, always.
    template <class T> void writeAlways(T& field, T value, std::string_view name) {
        field = std::move(value);
        changed_.emit(name);
    }

private:
    Signal<std::string_view> changed_;
};

/// The user-facing text of a stored error; empty for none.
std::string errorMessage(const std::exception_ptr& error);

} // namespace tarvo
