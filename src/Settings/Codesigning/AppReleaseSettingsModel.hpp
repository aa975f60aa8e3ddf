#pragma once

// The codesigning page's editing part apart from drawing: the app's signing identity and
// notarization keychain profile, read from its stored release settings each time the page
// appears and written back on every change, once an identity is chosen.

#include "Settings/ViewModel.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class AppReleaseSettingsModel : public ViewModel {
public:
    AppReleaseSettingsModel(std::string bundleIdentifier, std::shared_ptr<StorageControllerProtocol> storage);

    /// Takes the stored profile and identity; nothing stored leaves both as they are.
    void loadSettings();

    /// Why the stored settings cannot be read; then they are kept as they are and no choice
    /// made on the page is stored.
    const std::optional<std::string>& unreadableNotice() const { return unreadable_; }
    const std::optional<CodesignIdentity>& selectedIdentity() const { return selectedIdentity_; }
    const std::string& keychainProfile() const { return keychainProfile_; }
    void setSelectedIdentity(const std::optional<CodesignIdentity>& identity);
    /// Stored as typed, untrimmed; empty means that notarization is skipped.
    void setKeychainProfile(const std::string& profile);

    /// The page's explanation, as Markdown with links to the help pages.
    static std::string explanation();
    /// The profile card's description, as Markdown.
    static std::string profileDescription();

private:
    void saveSettings();

    std::string bundleIdentifier_;
    std::shared_ptr<StorageControllerProtocol> storage_;
    /// Gone with the model: a load that answers later is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<CodesignIdentity> selectedIdentity_;
    std::string keychainProfile_;
    std::optional<std::string> unreadable_;
};

} // namespace tarvo
