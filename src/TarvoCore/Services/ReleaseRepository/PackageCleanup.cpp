/*
 * Deletes a stored package only when no appcast item names it and it still holds the bytes of the
 * version the caller passes in. The feed is read first, then the stored version, and the deletion
 * itself is conditional on that version. A doubt or failure before the deletion keeps the package
 * and gives the reason; a deletion that fails or gets no answer is reported as its own outcome.
 * The second function runs the same steps under the appcast's lock.
 */
#include "TarvoCore/Services/ReleaseRepository/PackageCleanup.hpp"

#include "Appcast/AppcastEditor.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"

#include <algorithm>

namespace tarvo {

namespace {

PackageCleanup kept(const std::string& key, std::string reason) {
    Log("cleanup").info("The package {} was kept: {}", key, reason);
    return {PackageCleanup::Outcome::kept, std::move(reason)};
}

} // namespace

PackageCleanup deletePackageIfOursAndUnnamed(AppcastStorageProvider& storage, const std::string& key,
                                             const std::string& ours, const Url& publicBaseURL) {
    // The feed first: an item that names the package makes it someone's release, whoever's bytes
    // it holds.
    try {
        if (const std::optional<std::string> feed = storage.downloadAppcast()) {
            const std::vector<AppcastItem> items = AppcastEditor("", publicBaseURL, false).parseItems(*feed);
            if (std::any_of(items.begin(), items.end(), [&](const AppcastItem& item) {
                    return AppcastReleaseRepository::extractBinaryKey(item.enclosureURL, publicBaseURL) ==
                           key;
                }))
                return kept(key, "an item of the appcast names it");
        }
    } catch (const std::exception& failure) {
        return kept(key, std::string("the appcast could not be read to make sure that no item names it: ") +
                             failure.what());
    }
    std::optional<std::string> stored;
    try {
        stored = storage.keyVersion(key);
    } catch (const std::exception& failure) {
        return kept(key, std::string("it could not be looked at: ") + failure.what());
    }
    // Nothing is stored under the key, so the goal is already met and counts as deleted.
    if (!stored)
        return {PackageCleanup::Outcome::deleted, ""};
    // Has to come before the comparison below: two empty versions would compare equal and pass for
    // the same bytes.
    if (ours.empty() || stored->empty())
        return kept(key, "the storage does not tell whose bytes it holds");
    if (*stored != ours)
        return kept(key, "it holds other bytes than this run's: another run stored it since");
    try {
        // The version goes along with the request, so a package stored after the look above is
        // answered with `changed` and kept.
        switch (storage.deleteBinaryIfUnchanged(key, ours)) {
        case AppcastStorageProvider::Deletion::deleted:
            return {PackageCleanup::Outcome::deleted, ""};
        case AppcastStorageProvider::Deletion::changed:
            return kept(key, "another run stored other bytes under its name meanwhile");
        case AppcastStorageProvider::Deletion::unknown:
            return {PackageCleanup::Outcome::unknown, "the request to delete it got no answer"};
        }
    } catch (const std::exception& failure) {
        Log("cleanup").info("The package {} could not be deleted: {}", key, failure.what());
        return {PackageCleanup::Outcome::refused, failure.what()};
    }
    return kept(key, "");
}

PackageCleanup deletePackageIfOursAndUnnamedUnderLock(AppcastStorageProvider& storage, const std::string& key,
                                                      const std::string& ours, const Url& publicBaseURL) {
    const interruptCleanup::InterruptionShield cleanup;
    PackageCleanup result;
    try {
        // The feed check and the deletion share one hold of the lock, so a writer that takes the
        // same lock cannot add an item naming the package between them.
        storage.underAppcastLock(
            [&] { result = deletePackageIfOursAndUnnamed(storage, key, ours, publicBaseURL); });
    } catch (const std::exception& failure) {
        return kept(key,
                    std::string("the appcast's lock could not be taken to look at it: ") + failure.what());
    }
    return result;
}

} // namespace tarvo
