#pragma once

// What the wizard's pages borrow from the settings pages and the desktop: the hosting selector,
// the S3 storage form, the code-signing identity picker, the assistant instructions box, and the
// file dialogs. The window that hosts the wizard fills them in; a test or the gallery gives its
// own. Every view is required.

#include "KeyChain/KeyChainStore.hpp"
#include "Models/AppType.hpp"
#include "Models/CodesignIdentity.hpp"
#include "Models/S3Configuration.hpp"
#include "Platform/Url.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

struct OnboardingViews {
    /// Two-way access to a value the wizard's controller owns.
    template <class T> struct Binding {
        std::function<T()> get;
        std::function<void(T)> set;
    };

    /// The hosting choice; it calls `onSelect` at once with the card clicked.
    std::function<QWidget*(std::function<void(AppType)> onSelect)> hostingSelector;
    /// The S3 storage form over the app's bundle identifier, the keychain and the configuration.
    std::function<QWidget*(const std::string& bundleIdentifier, std::shared_ptr<KeyChainStore> keyChain,
                           Binding<S3Configuration> configuration)>
        s3Form;
    /// The Developer ID identity picker; it writes the identity picked.
    std::function<QWidget*(Binding<std::optional<CodesignIdentity>> selection)> codesignPicker;
    /// The box that copies the assistant prompt filled in with the feed URL and the public key.
    std::function<QWidget*(const Url& appcastURL, const std::string& publicKey)> instructionsBox;

    /// The open dialog for an application bundle; nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseBundle = openBundleDialog;
    /// The open dialog for a property-list file; nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent)> choosePlist = openPlistDialog;
    UrlOpener* urlOpener = &UrlOpener::system();

    /// "Select your .app bundle", confirmed with "Select", starting in the Applications folder.
    static std::optional<std::filesystem::path> openBundleDialog(QWidget* parent);
    static std::optional<std::filesystem::path> openPlistDialog(QWidget* parent);
};

} // namespace tarvo
