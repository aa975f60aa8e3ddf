/*
 * Builds the plist failures, pairing each kind with its finished text; where a cause is given it
 * follows a fixed prefix, so "denied" reads "Failed to read plist: denied".
 */
#include "TarvoCore/Services/PlistWriteError.hpp"

namespace tarvo {

PlistWriteError PlistWriteError::readFailed(const std::string& underlying) {
    return {Kind::readFailed, "Failed to read plist: " + underlying};
}

PlistWriteError PlistWriteError::writeFailed(const std::string& underlying) {
    return {Kind::writeFailed, "Failed to write plist: " + underlying};
}

PlistWriteError PlistWriteError::fileNotFound() { return {Kind::fileNotFound, "Plist file not found"}; }

PlistWriteError PlistWriteError::unexpectedFormat() {
    return {Kind::unexpectedFormat, "Plist has unexpected format"};
}

} // namespace tarvo
