/*
 * Reports why an appcast edit failed, as a kind plus the values behind it; the constructor is
 * private, so errors start from the static factories.
 */
#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <string>

namespace tarvo {

class AppcastEditorError : public Error {
public:
    enum class Kind { invalidStructure, itemNotFound };

    /// "Invalid appcast structure: " and the message.
    static AppcastEditorError invalidStructure(const std::string& message);
    /// "Item not found: 1.2 (42)".
    static AppcastEditorError itemNotFound(std::int64_t version, const std::string& shortVersionString);
    // Has no kind of its own: it reads as invalidStructure with this message.
    static AppcastEditorError missingChannel() { return invalidStructure("Missing channel element"); }

    // Check this first: message() is filled only for invalidStructure, version() and
    // shortVersionString() only for itemNotFound; otherwise they stay empty or 0.
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::int64_t version() const { return version_; }
    const std::string& shortVersionString() const { return shortVersionString_; }

private:
    AppcastEditorError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
    std::string message_;
    std::int64_t version_ = 0;
    std::string shortVersionString_;
};

} // namespace tarvo
