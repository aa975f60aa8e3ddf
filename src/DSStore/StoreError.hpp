/*
 * Carries a failure as a kind, an optional text and the message built from both. New errors come
 * from the static factories, since the constructor is private, and each factory fixes whether its
 * kind has a payload. Code that catches the error can branch on kind() and read payload() instead
 * of parsing what().
 */
#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo::dsstore {

/// The error of every public operation of the layout store; what() is the user-facing text.
class StoreError : public tarvo::Error {
public:
    // A new kind needs a factory below and a case in describe() in StoreError.cpp; without that
    // case its message is empty.
    enum class Kind {
        unknownDataType,
        readFailed,
        plistSerializationFailed,
        writeFailed,
        corruptedFile,
        invalidMagic,
        invalidHeader,
        offsetMismatch,
        invalidBlockAddress,
        invalidBTreeHeader,
        invalidUTF16String,
        fileNotFound,
    };

    static StoreError unknownDataType(const std::string& code) { return {Kind::unknownDataType, code}; }
    static StoreError readFailed(const std::string& reason) { return {Kind::readFailed, reason}; }
    static StoreError plistSerializationFailed(const std::string& reason) {
        return {Kind::plistSerializationFailed, reason};
    }
    static StoreError writeFailed(const std::string& reason) { return {Kind::writeFailed, reason}; }
    static StoreError corruptedFile(const std::string& reason) { return {Kind::corruptedFile, reason}; }
    static StoreError invalidMagic() { return {Kind::invalidMagic, {}}; }
    static StoreError invalidHeader() { return {Kind::invalidHeader, {}}; }
    static StoreError offsetMismatch() { return {Kind::offsetMismatch, {}}; }
    static StoreError invalidBlockAddress() { return {Kind::invalidBlockAddress, {}}; }
    static StoreError invalidBTreeHeader() { return {Kind::invalidBTreeHeader, {}}; }
    static StoreError invalidUTF16String() { return {Kind::invalidUTF16String, {}}; }
    static StoreError fileNotFound() { return {Kind::fileNotFound, {}}; }

    Kind kind() const { return kind_; }
    /// The text a case carries; empty for the cases without one.
    const std::string& payload() const { return payload_; }

    // Compares kind and payload, which together determine the message: two readFailed errors with
    // the same reason are equal, while a writeFailed with that reason differs.
    friend bool operator==(const StoreError& a, const StoreError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    // Not explicit, because the factories return a braced list, which cannot use an explicit
    // constructor.
    StoreError(Kind kind, std::string payload);
    Kind kind_;
    std::string payload_;
};

} // namespace tarvo::dsstore
