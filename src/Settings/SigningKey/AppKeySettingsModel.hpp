#pragma once

// What the signing key box of an app shows and does, apart from drawing: the app's Ed25519 update
// key as read from the keychain, the generate and import actions, the replace confirmations and
// the import alert. The key is written only on the user's explicit actions, and a key that could
// not be read is never replaced without asking: only "item not found" means there is none.
//
// Keychain calls run through the runner given, away from the UI thread, and their outcome comes
// back to it; a read answered after a newer read or a write is ignored.

#include "KeyChain/KeyChainStore.hpp"
#include "Platform/Error.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoUI/Support/KeychainRunner.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tarvo {

/// Pasted text that is not standard padded Base64.
class PastedKeyError : public Error {
public:
    PastedKeyError() : Error("The pasted key is not valid Base64 text.") {}
};

class AppKeySettingsModel : public ViewModel {
public:
    struct KeyState {
        enum class Kind { present, loading, noKey };
        Kind kind = Kind::loading;
        /// Base64 of the stored key bytes (44 or 128 characters); present only.
        std::string privateKey;
        /// Base64 of the 32-byte public key (44 characters); present only.
        std::string publicKey;

        static KeyState present(std::string privateKey, std::string publicKey) {
            return {Kind::present, std::move(privateKey), std::move(publicKey)};
        }
        bool operator==(const KeyState&) const = default;
    };

    /// Which action a "Replace Signing Key?" confirmation would run.
    enum class Confirmation { none, generate, importPasted, importFromSparkle };

    using PublicKeyChange = std::function<void(const std::optional<std::string>&)>;

    /// `keyChain` must outlive every call that `keychain` still runs.
    AppKeySettingsModel(std::string bundleIdentifier, KeyChainStore& keyChain,
                        PublicKeyChange onPublicKeyChange = {}, KeychainRunner keychain = {});

    const KeyState& state() const { return state_; }
    const std::exception_ptr& error() const { return error_; }
    void clearError();
    bool hasGlobalKey() const { return hasGlobalKey_; }
    /// The last read failed for another reason than a missing item: what is stored is unknown.
    bool isKeyUnreadable() const { return unreadable_; }
    /// The header's help link and menu show only while a key is present.
    bool showsHeaderAccessory() const { return state_.kind == KeyState::Kind::present; }

    /// The page came on screen: reads the app's key and whether Sparkle's own key exists.
    void loadKey();

    // The user's actions. The no-key row's and the menu's buttons both come here: each asks for
    // confirmation first when it would replace a key that is present or could not be read.
    void requestGenerate();
    void requestImportFromSparkle();
    /// "Import Key": opens the import alert.
    void requestImport();

    // The import alert.
    bool isImportPresented() const { return importPresented_; }
    const std::string& privateKeyToImport() const { return privateKeyToImport_; }
    void setPrivateKeyToImport(std::string text) { privateKeyToImport_ = std::move(text); }
    /// "Import": the alert closes, and the pasted key is imported (after a confirmation when the
    /// stored key could not be read).
    void confirmImport();
    /// "Cancel": the alert closes and the pasted text is emptied.
    void cancelImport();

    // The confirmation dialog.
    Confirmation confirmation() const { return confirmation_; }
    void acceptConfirmation();
    void cancelConfirmation();

    // The operations themselves, run at once.
    void generateKey();
    void importPrivateKey();
    void importFromSparkle();

private:
    bool needsConfirmation() const { return state_.kind == KeyState::Kind::present || unreadable_; }
    void store(const std::vector<std::uint8_t>& raw, bool emptyPastedText);
    /// Writes `raw` (checked: a key whose public half matches) for the app, then shows it.
    void write(std::vector<std::uint8_t> raw, bool emptyPastedText);

    std::string bundleIdentifier_;
    KeyChainStore& keyChain_;
    PublicKeyChange onPublicKeyChange_;
    KeychainRunner keychain_;
    /// Reads asked for; an answer to an older one is ignored.
    unsigned long long reads_ = 0;
    KeyState state_;
    std::exception_ptr error_;
    bool importPresented_ = false;
    std::string privateKeyToImport_;
    bool hasGlobalKey_ = false;
    bool unreadable_ = false;
    Confirmation confirmation_ = Confirmation::none;
};

} // namespace tarvo
