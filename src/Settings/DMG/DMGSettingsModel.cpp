#include "Settings/DMG/DMGSettingsModel.hpp"

#include "TarvoDMG/DMGBackgroundImage.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

namespace tarvo {

DMGSettingsModel::DMGSettingsModel(std::string bundleIdentifier,
                                   std::shared_ptr<StorageControllerProtocol> storage)
    : bundleIdentifier_(std::move(bundleIdentifier)), storage_(std::move(storage)) {}

void DMGSettingsModel::loadSettings() {
    // Read behind the changes still queued: a page that comes back shows, and writes back, what
    // it stored last, never what the file held before.
    auto stored = std::make_shared<std::optional<ReleaseSettings>>();
    SettingsWrites::submit([storage = storage_, bundleIdentifier = bundleIdentifier_,
                            stored] { *stored = storage->getReleaseSettings(bundleIdentifier); },
                           [this, alive = std::weak_ptr<bool>(alive_), stored](std::exception_ptr error) {
                               if (!alive.expired())
                                   loaded(std::move(*stored), StorageControllerProtocol::readFailure(error));
                           });
}

void DMGSettingsModel::loaded(std::optional<ReleaseSettings> stored, std::optional<std::string> unreadable) {
    releaseSettings_ = std::move(stored);
    unreadable_ = std::move(unreadable);
    if (unreadable_) {
        // Nothing to mirror and nothing to write: the record stays as it is.
        notify();
        return;
    }
    const bool dmgEnabled = releaseSettings_ ? releaseSettings_->dmgEnabled.value() : true;
    const bool showWatermark = releaseSettings_ ? releaseSettings_->showWatermark.value_or(false) : false;
    const bool changed = dmgEnabled != dmgEnabled_ || showWatermark != showWatermark_;
    dmgEnabled_ = dmgEnabled;
    showWatermark_ = showWatermark;
    if (changed)
        saveSettings();
    notify();
}

void DMGSettingsModel::setDmgEnabled(bool on) {
    if (on == dmgEnabled_ || unreadable_)
        return;
    dmgEnabled_ = on;
    saveSettings();
    notify();
}

void DMGSettingsModel::setShowWatermark(bool on) {
    if (on == showWatermark_ || unreadable_)
        return;
    showWatermark_ = on;
    saveSettings();
    notify();
}

void DMGSettingsModel::saveSettings() {
    if (!releaseSettings_)
        return;
    // Start from what is stored now, not from what was loaded: the identity, profile or
    // background may have been changed elsewhere since, and only the two flags are ours.
    // A failed write is not reported; the next change writes both flags again.
    SettingsWrites::submit([storage = storage_, bundleIdentifier = bundleIdentifier_,
                            dmgEnabled = dmgEnabled_, showWatermark = showWatermark_] {
        storage->changeReleaseSettings(bundleIdentifier, [&](std::optional<ReleaseSettings>& stored) {
            if (!stored)
                return;
            stored->dmgEnabled = dmgEnabled;
            stored->showWatermark = showWatermark;
        });
    });
}

std::string DMGSettingsModel::watermarkDescription() {
    return "Show \"`" + DMGBackgroundImage::watermarkText() + "`\" watermark on the DMG background.";
}

} // namespace tarvo
