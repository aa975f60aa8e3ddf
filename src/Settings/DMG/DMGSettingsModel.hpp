#pragma once

// The disk image page apart from drawing: the two switches that mirror an app's stored release
// settings (disk image on, watermark on). The page never creates the record: that is the
// codesigning page's, and without it nothing is stored.

#include "Settings/ViewModel.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class DMGSettingsModel : public ViewModel {
public:
    DMGSettingsModel(std::string bundleIdentifier, std::shared_ptr<StorageControllerProtocol> storage);

    /// The page came on screen: reads the record and the two switches from it. Values that
    /// differ from the switches' current ones count as changes and are written back.
    void loadSettings();

    bool dmgEnabled() const { return dmgEnabled_; }
    bool showWatermark() const { return showWatermark_; }
    /// The user's switches; each change is stored at once, when there is a record.
    void setDmgEnabled(bool on);
    void setShowWatermark(bool on);

    const std::optional<ReleaseSettings>& releaseSettings() const { return releaseSettings_; }
    /// Why the stored record cannot be read (a newer version's, a damaged one, or a settings
    /// file that cannot be read): then it is kept as it is, and the page changes nothing.
    const std::optional<std::string>& unreadableNotice() const { return unreadable_; }
    /// The code-signing hint shows as a warning: there is no record yet.
    bool needsCodesignIdentity() const { return !releaseSettings_ && !unreadable_; }
    /// Without a record the switch can be turned off, not on again; with one that cannot be
    /// read, not at all.
    bool isDmgSwitchEnabled() const { return !unreadable_ && (releaseSettings_ || dmgEnabled_); }
    bool showsWatermarkCard() const { return dmgEnabled_ && releaseSettings_; }

    /// The watermark card's Markdown description.
    static std::string watermarkDescription();

private:
    void loaded(std::optional<ReleaseSettings> stored, std::optional<std::string> unreadable);
    void saveSettings();

    std::string bundleIdentifier_;
    std::shared_ptr<StorageControllerProtocol> storage_;
    bool dmgEnabled_ = true;
    bool showWatermark_ = true;
    std::optional<ReleaseSettings> releaseSettings_;
    std::optional<std::string> unreadable_;
    /// Gone with the model: a load that answers later is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarvo
