#pragma once

// The "Sparkle" page of an app: what the developer wires into the app for Sparkle — the appcast
// URL, the app's update-signing key (managed in place by the signing key box) and, while that
// key can be read, the setup instructions to copy. The page stores nothing itself.

#include "KeyChain/KeyChainStore.hpp"
#include "Models/App.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace tarvo {

class AppKeySettingsView;

/// The Base64 public key of the app's stored update key; nothing when there is none or it
/// cannot be read or is no key (each failure silent).
std::optional<std::string> storedPublicKey(const KeyChainStore& keyChain,
                                           const std::string& bundleIdentifier);

class SparkleSettingsView : public QWidget {
public:
    SparkleSettingsView(App app, std::shared_ptr<KeyChainStore> keyChain, QWidget* parent = nullptr,
                        Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system());

    AppKeySettingsView* keySettings() const { return keySettings_; }
    /// The instructions box, while the app's public key can be read.
    QWidget* instructionsBox() const { return instructions_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Reads the public key again (away from the UI thread) and then shows, hides or renews the
    /// instructions box.
    void rebuildInstructions();
    void showInstructions(const std::optional<std::string>& publicKey);

    App app_;
    std::shared_ptr<KeyChainStore> keyChain_;
    Clipboard& clipboard_;
    Clock& clock_;
    QVBoxLayout* column_;
    AppKeySettingsView* keySettings_;
    QWidget* instructions_ = nullptr;
    std::optional<std::string> shownKey_;
    bool shown_ = false;
    TaskRunner keyReads_;
};

} // namespace tarvo
