#include "TarvoNotarization/ASCAuthenticationKey.hpp"

#include "TarvoNotarization/ASCAuthenticationKeyError.hpp"

#include <algorithm>

namespace tarvo {

std::vector<std::string>
ASCAuthenticationKey::xcodebuildArguments(const std::filesystem::path& keyPath) const {
    return {"-authenticationKeyPath",     keyPath.string(), "-authenticationKeyID", keyID_,
            "-authenticationKeyIssuerID", issuerID_};
}

std::string ASCAuthenticationKey::keyFileName() const {
    // The identifier comes from the user's settings or the environment; it must not be able to
    // steer the file out of its folder or onto another name.
    const bool plain = std::all_of(keyID_.begin(), keyID_.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!plain)
        throw ASCAuthenticationKeyError::invalidKeyID(keyID_);
    return "AuthKey_" + keyID_ + ".p8";
}

std::filesystem::path ASCAuthenticationKey::writeKeyFile(const PrivateKeyFolder& folder,
                                                         const std::string& name) const {
    try {
        return folder.writeKey(name, keyData_.reveal());
    } catch (const std::filesystem::filesystem_error&) {
        throw ASCAuthenticationKeyError::fileWriteUnknown();
    }
}

} // namespace tarvo
