#pragma once

#include <utility>

namespace tarvo {

/// A field of a record that every construction must give: it has no default, so leaving it out
/// of a record's initializer does not compile instead of quietly taking one. It reads, converts
/// and assigns like the value it holds.
template <typename T> class Required {
public:
    Required(T value) : value_(std::move(value)) {}

    operator const T&() const { return value_; }
    const T& value() const { return value_; }

    friend bool operator==(const Required&, const Required&) = default;
    bool operator==(const T& other) const { return value_ == other; }

private:
    T value_;
};

} // namespace tarvo
