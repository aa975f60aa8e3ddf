/*
 * Builds the message of a store error from its kind and payload, once, when the error is
 * constructed.
 */
#include "DSStore/StoreError.hpp"

namespace tarvo::dsstore {

namespace {

std::string describe(StoreError::Kind kind, const std::string& payload) {
    using K = StoreError::Kind;
    // There is no default label, so compilers that check enum switches can point out a newly added
    // kind; the empty string after the switch serves values outside the cases.
    switch (kind) {
    case K::unknownDataType:
        return "Unknown data type: " + payload;
    case K::readFailed:
        return "Read failed: " + payload;
    case K::plistSerializationFailed:
        return "Property list serialization failed: " + payload;
    case K::writeFailed:
        return "Write failed: " + payload;
    case K::corruptedFile:
        return "Corrupted file: " + payload;
    case K::invalidMagic:
        return "Invalid file magic number";
    case K::invalidHeader:
        return "Invalid file header";
    case K::offsetMismatch:
        return "Root block offset mismatch";
    case K::invalidBlockAddress:
        return "Invalid block address";
    case K::invalidBTreeHeader:
        return "Invalid B-tree header";
    case K::invalidUTF16String:
        return "Invalid UTF-16 string encoding";
    case K::fileNotFound:
        return "File not found";
    }
    return {};
}

} // namespace

// The base class is initialised before the members, so describe() reads payload before it is moved
// into payload_.
StoreError::StoreError(Kind kind, std::string payload)
    : tarvo::Error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

} // namespace tarvo::dsstore
