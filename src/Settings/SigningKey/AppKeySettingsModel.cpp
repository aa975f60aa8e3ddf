/*
 * Runs the signing key box's logic: reading the app's key, generating or importing one, and asking
 * before a replacement. The request methods either start an operation or record a confirmation,
 * which acceptConfirmation() later turns into the same operation. Imported bytes are checked in
 * store() before they reach write(), while a generated key goes to write() directly. Keychain work
 * leaves its outcome in shared objects, and the completion alone updates the model and notifies.
 * reads_ numbers the requests so that outdated read answers can be told apart.
 */
#include "Settings/SigningKey/AppKeySettingsModel.hpp"

#include "Ed25519/PrivateKey.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"

namespace tarvo {

namespace {

// `error` must not be null, as rethrowing a null pointer is undefined. Any exception other than a
// KeychainError counts as "not a missing item".
bool isItemNotFound(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const KeychainError& keychain) {
        return keychain.kind() == KeychainError::Kind::itemNotFound;
    } catch (...) {
        return false;
    }
}

} // namespace

AppKeySettingsModel::AppKeySettingsModel(std::string bundleIdentifier, KeyChainStore& keyChain,
                                         PublicKeyChange onPublicKeyChange, KeychainRunner keychain)
    : bundleIdentifier_(std::move(bundleIdentifier)), keyChain_(keyChain),
      onPublicKeyChange_(std::move(onPublicKeyChange)), keychain_(std::move(keychain)) {}

void AppKeySettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

// Leaves the state as it is until the answer comes, so a key already on show stays there during a
// reload.
void AppKeySettingsModel::loadKey() {
    struct Read {
        std::optional<SecretBytes> key;
        std::exception_ptr failure;
        bool hasGlobalKey = false;
    };
    auto read = std::make_shared<Read>();
    // With two loads under way, numbered 1 and 2, the answer to 1 finds reads_ at 2 and is
    // dropped, whichever arrives first.
    const unsigned long long mine = ++reads_;
    runKeychain(
        keychain_,
        [read, &keyChain = keyChain_, bundleIdentifier = bundleIdentifier_] {
            // The work captures copies and the store, not `this`, so the worker never touches the
            // model's fields.
            try {
                read->key = keyChain.getSparklePrivateKey(bundleIdentifier);
            } catch (...) {
                read->failure = std::current_exception();
            }
            // Tried separately: a failure here leaves hasGlobalKey false and does not spoil the
            // app key's result.
            try {
                read->hasGlobalKey = keyChain.hasSparklePrivateKey();
            } catch (...) {
            }
        },
        [this, read, mine] {
            if (mine != reads_)
                return;
            // Rethrowing inside this block sends a failed read and stored bytes that PrivateKey
            // rejects down the same path. Past the rethrow, read->key is known to hold a value.
            try {
                if (read->failure)
                    std::rethrow_exception(read->failure);
                const PrivateKey key(read->key->reveal());
                state_ = KeyState::present(key.baseEncoding(), key.publicKey().baseEncoding());
                unreadable_ = false;
            } catch (...) {
                // An unreadable key is shown as no key too, but unreadable_ makes the later
                // actions ask first. A plain missing item is the normal first state and raises no
                // error.
                state_ = KeyState{KeyState::Kind::noKey};
                const std::exception_ptr failure = std::current_exception();
                unreadable_ = !isItemNotFound(failure);
                if (unreadable_)
                    error_ = failure;
            }
            hasGlobalKey_ = read->hasGlobalKey;
            notify();
        });
}

void AppKeySettingsModel::requestGenerate() {
    if (needsConfirmation()) {
        confirmation_ = Confirmation::generate;
        notify();
    } else {
        generateKey();
    }
}

void AppKeySettingsModel::requestImportFromSparkle() {
    if (needsConfirmation()) {
        confirmation_ = Confirmation::importFromSparkle;
        notify();
    } else {
        importFromSparkle();
    }
}

void AppKeySettingsModel::requestImport() {
    importPresented_ = true;
    notify();
}

// The pasted text stays in the model while the confirmation is open, because importPrivateKey()
// reads it from there.
void AppKeySettingsModel::confirmImport() {
    importPresented_ = false;
    // Pasting is deliberate enough to replace a key that was read; one that could not be read
    // might be the only copy, so that case asks first.
    if (unreadable_) {
        confirmation_ = Confirmation::importPasted;
        notify();
    } else {
        importPrivateKey();
    }
}

void AppKeySettingsModel::cancelImport() {
    importPresented_ = false;
    privateKeyToImport_.clear();
    notify();
}

void AppKeySettingsModel::acceptConfirmation() {
    const Confirmation chosen = confirmation_;
    // Reset before the action runs: the action notifies, and a listener that still saw the old
    // value would ask the same question again.
    confirmation_ = Confirmation::none;
    switch (chosen) {
    case Confirmation::none:
        notify();
        break;
    case Confirmation::generate:
        generateKey();
        break;
    case Confirmation::importPasted:
        importPrivateKey();
        break;
    case Confirmation::importFromSparkle:
        importFromSparkle();
        break;
    }
}

void AppKeySettingsModel::cancelConfirmation() {
    confirmation_ = Confirmation::none;
    notify();
}

void AppKeySettingsModel::generateKey() {
    const PrivateKey key;
    write(key.rawRepresentation(), false);
}

// Text that fails to decode stays in the model, so the next import alert can offer it for
// correction. Decoding settles only the Base64 form: 44 characters with one padding sign give 32
// bytes, and store() judges whether those are a key.
void AppKeySettingsModel::importPrivateKey() {
    std::vector<std::uint8_t> raw;
    try {
        raw = base64Decode(privateKeyToImport_);
    } catch (const Base64Error&) {
        error_ = std::make_exception_ptr(PastedKeyError());
        notify();
        return;
    }
    store(raw, true);
}

void AppKeySettingsModel::importFromSparkle() {
    auto raw = std::make_shared<std::vector<std::uint8_t>>();
    auto failure = std::make_shared<std::exception_ptr>();
    // Takes a number as loadKey() does: an earlier load still under way is dropped, and a load or
    // write started after this drops the import before it stores anything.
    const unsigned long long mine = ++reads_;
    runKeychain(
        keychain_,
        [raw, failure, &keyChain = keyChain_] {
            try {
                *raw = keyChain.getSparklePrivateKey().reveal();
            } catch (...) {
                *failure = std::current_exception();
            }
        },
        [this, raw, failure, mine] {
            if (mine != reads_)
                return;
            if (*failure) {
                error_ = *failure;
                notify();
                return;
            }
            store(*raw, false);
        });
}

// Bytes that fail either check set the error and leave the keychain, the shown state and the
// pasted text unchanged.
void AppKeySettingsModel::store(const std::vector<std::uint8_t>& raw, bool emptyPastedText) {
    try {
        const PrivateKey key(raw);
        // A legacy key whose public half is not its own would sign updates that no installed copy
        // accepts under the key it publishes.
        if (!key.publicKeyMatches())
            throw UpdateKeyError::publicKeyMismatch(bundleIdentifier_, key.publicKey().baseEncoding());
    } catch (...) {
        error_ = std::current_exception();
        notify();
        return;
    }
    write(raw, emptyPastedText);
}

void AppKeySettingsModel::write(std::vector<std::uint8_t> raw, bool emptyPastedText) {
    auto failure = std::make_shared<std::exception_ptr>();
    // A read still on its way would show the key from before this write.
    ++reads_;
    runKeychain(
        keychain_,
        [raw, failure, &keyChain = keyChain_, bundleIdentifier = bundleIdentifier_] {
            try {
                const PrivateKey key(raw);
                keyChain.setSparklePrivateKey(SecretBytes(raw), key.publicKey().rawRepresentation(),
                                              bundleIdentifier);
            } catch (...) {
                *failure = std::current_exception();
            }
        },
        [this, raw, failure, emptyPastedText] {
            // On failure the previous key stays on show and the pasted text is kept for another
            // try.
            if (*failure) {
                error_ = *failure;
                notify();
                return;
            }
            const PrivateKey key(raw);
            // The state comes from the written bytes, without a second keychain read. It is set
            // before the callback, which takes the new public key from it.
            state_ = KeyState::present(key.baseEncoding(), key.publicKey().baseEncoding());
            unreadable_ = false;
            if (onPublicKeyChange_)
                onPublicKeyChange_(state_.publicKey);
            if (emptyPastedText)
                privateKeyToImport_.clear();
            notify();
        },
        true);
}

} // namespace tarvo
