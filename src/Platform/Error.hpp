#pragma once

#include <stdexcept>
#include <string>

namespace tarvo {

/// Base of every error the system reports. what() is the user-facing text, shown verbatim;
/// derived types add the case and payload that callers switch on.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tarvo
