/*
 * Checks before a release that the signing identity chosen for a disk image is installed; without
 * a disk image, identities are not even listed.
 */
#include "TarvoCore/Services/ReleaseController/ReleaseSettingsValidation.hpp"

#include "TarvoNotarization/CodesigningError.hpp"

#include <algorithm>

namespace tarvo {

void validate(const ReleaseSettings& settings, const IdentityListing& installedIdentities) {
    if (!settings.dmgEnabled)
        return;
    const std::vector<CodesignIdentity> identities = installedIdentities();
    const bool installed =
        std::any_of(identities.begin(), identities.end(), [&](const CodesignIdentity& identity) {
            // Compared by hash, as names need not be unique; the name only serves the error text.
            return identity.hash == settings.codesignIdentity.hash;
        });
    if (!installed)
        throw CodesigningError::identityNotFound(settings.codesignIdentity.name);
}

} // namespace tarvo
