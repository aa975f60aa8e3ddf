/*
 * Builds the two errors of the key file, each pairing a kind that callers can branch on with a
 * finished message for people.
 */
#include "TarvoNotarization/ASCAuthenticationKeyError.hpp"

namespace tarvo {

ASCAuthenticationKeyError ASCAuthenticationKeyError::invalidKeyID(const std::string& keyID) {
    return {Kind::invalidKeyID,
            "App Store Connect key ID \"" + keyID + "\" is not valid: it may hold only letters and digits"};
}

ASCAuthenticationKeyError ASCAuthenticationKeyError::fileWriteUnknown() {
    return {Kind::fileWriteUnknown, "The file couldn\u2019t be saved."};
}

} // namespace tarvo
