#pragma once

// The one road by which a self-hosted app's package is deleted from its storage: a package
// others may download is deleted only once it is proven to be the bytes this run knows and to be
// named by no item of the feed.

#include "Platform/Url.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <string>

namespace tarvo {

/// What deletePackageIfOursAndUnnamed did.
struct PackageCleanup {
    enum class Outcome {
        deleted, ///< the package is gone (or was not stored)
        kept,    ///< still stored: what would prove it may go is missing, for `reason`
        refused, ///< still stored: the storage answered the delete with the failure `reason`
        unknown, ///< the delete got no answer: it may be gone, or may still go
    };
    Outcome outcome = Outcome::kept;
    /// Why it was kept, or why its outcome is open; "" once deleted.
    std::string reason;
};

/// Deletes the object under exactly `key` once two things are proven: a read of the feed made
/// now names it in no item (an item's package address under `publicBaseURL` gives this key), and
/// the object still holds the bytes this run knows, `ours` (its version as keyVersion gives it:
/// "" proves nothing). The delete itself is made only while the object is still `ours`, where
/// the storage keeps to such a condition. Meant to run where no writer of this computer changes
/// the feed meanwhile (under the appcast's lock). Never throws: whatever it cannot prove keeps
/// the package, and the result says why.
PackageCleanup deletePackageIfOursAndUnnamed(AppcastStorageProvider& storage, const std::string& key,
                                             const std::string& ours, const Url& publicBaseURL);

/// deletePackageIfOursAndUnnamed under the appcast's lock (AppcastStorageProvider::underAppcastLock)
/// and the interruption shield: for a clean-up made once the feed write is over.
PackageCleanup deletePackageIfOursAndUnnamedUnderLock(AppcastStorageProvider& storage, const std::string& key,
                                                      const std::string& ours, const Url& publicBaseURL);

} // namespace tarvo
