#pragma once

#include "Models/CodesignIdentity.hpp"
#include "Models/ReleaseSettings.hpp"

#include <functional>
#include <vector>

namespace tarvo {

/// The installed code-signing identities (the keychain's listing).
using IdentityListing = std::function<std::vector<CodesignIdentity>()>;

/// A disk image is signed with the stored identity, so it must be installed (compared by hash);
/// without a disk image nothing is checked. Throws CodesigningError::identityNotFound with the
/// identity's name, or the listing's own error.
void validate(const ReleaseSettings& settings, const IdentityListing& installedIdentities);

} // namespace tarvo
