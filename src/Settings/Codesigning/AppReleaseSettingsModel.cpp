/*
 * Holds the signing identity and notarization profile of one bundle identifier and keeps them in
 * step with storage. Reads and writes are both queued through SettingsWrites, and their work holds
 * copies instead of the model. A setter ignores an unchanged value; otherwise it assigns, queues a
 * save and notifies, and a finished load goes through the same setters.
 */
#include "Settings/Codesigning/AppReleaseSettingsModel.hpp"

#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

namespace tarvo {

AppReleaseSettingsModel::AppReleaseSettingsModel(std::string bundleIdentifier,
                                                 std::shared_ptr<StorageControllerProtocol> storage)
    : bundleIdentifier_(std::move(bundleIdentifier)), storage_(std::move(storage)) {}

void AppReleaseSettingsModel::loadSettings() {
    // Read behind the changes still queued: a page that comes back shows what it stored last.
    auto stored = std::make_shared<std::optional<ReleaseSettings>>();
    SettingsWrites::submit([storage = storage_, bundleIdentifier = bundleIdentifier_,
                            stored] { *stored = storage->getReleaseSettings(bundleIdentifier); },
                           [this, alive = std::weak_ptr<bool>(alive_), stored](std::exception_ptr error) {
                               // `this` may be used only after this check: the answer can arrive
                               // once the model is destroyed.
                               if (alive.expired())
                                   return;
                               unreadable_ = StorageControllerProtocol::readFailure(error);
                               if (unreadable_ || !*stored)
                                   return notify();
                               // The profile goes first. On a first load no identity is selected
                               // yet, so this call saves nothing and the next one queues a single
                               // write with both values. The other way round, the first write
                               // would pair the stored identity with an empty profile.
                               setKeychainProfile((*stored)->keychainProfile);
                               setSelectedIdentity((*stored)->codesignIdentity);
                           });
}

// Passing no identity clears the choice here but leaves the stored one, because saveSettings()
// returns early without an identity.
void AppReleaseSettingsModel::setSelectedIdentity(const std::optional<CodesignIdentity>& identity) {
    if (identity == selectedIdentity_)
        return;
    selectedIdentity_ = identity;
    saveSettings();
    notify();
}

void AppReleaseSettingsModel::setKeychainProfile(const std::string& profile) {
    if (profile == keychainProfile_)
        return;
    keychainProfile_ = profile;
    saveSettings();
    notify();
}

void AppReleaseSettingsModel::saveSettings() {
    // A profile typed before an identity is chosen stays in memory and is stored with the first
    // identity picked.
    if (!selectedIdentity_ || unreadable_)
        return;
    // One step, so the DMG page's flags stored meanwhile stay. A failure is not reported: the
    // page keeps its values and the next change writes them again.
    SettingsWrites::submit([storage = storage_, bundleIdentifier = bundleIdentifier_,
                            identity = *selectedIdentity_, profile = keychainProfile_] {
        storage->changeReleaseSettings(bundleIdentifier, [&](std::optional<ReleaseSettings>& settings) {
            if (settings) {
                settings->codesignIdentity = identity;
                settings->keychainProfile = profile;
            } else {
                // With no entry yet, a whole one is made; an existing entry has just its two
                // fields replaced.
                settings = ReleaseSettings{identity, profile, true, std::nullopt, std::nullopt};
            }
        });
    });
}

std::string AppReleaseSettingsModel::explanation() {
    return "Tarvo's codesigning settings are required for advanced but **optional** features like [automatic "
           "DMG "
           "creation](" +
           ServiceURL::help::dmg().text() + ") and the [Xcode post-archive action](" +
           ServiceURL::help::postArchive().text() + ").";
}

std::string AppReleaseSettingsModel::profileDescription() {
    return "The keychain profile name for notarization. Create one using `xcrun notarytool "
           "store-credentials`. "
           "Leave empty to skip notarization.";
}

} // namespace tarvo
