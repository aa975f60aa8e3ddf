#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// Why a property list could not be read or written. what() is a complete sentence that names
/// the form and the fault ("Binary property list is invalid: object reference out of range").
class PropertyListError : public Error {
public:
    enum class Kind {
        invalidXml,    // not well-formed, or not a property list document
        invalidBinary, // corrupt or truncated binary form
        unsupported,   // well-formed, but holds what the value tree cannot (a set, a UID, a DTD)
        tooDeep,       // containers nested deeper than PropertyList::maxDepth
        cyclic,        // a binary container that contains itself
        notWritable,   // a value that the chosen form cannot carry
    };

    PropertyListError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace tarvo
