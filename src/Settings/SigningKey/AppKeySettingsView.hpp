#pragma once

// The "Signing Key" box of an app: its Ed25519 update key shown (public key in the clear, private
// key masked) with copy buttons, or the actions that create one. It reads the keychain each time
// it comes on screen and writes it only on the user's generate and import actions.
//
// Hosts: the Sparkle settings page and the first-run wizard. A host gives the app's bundle
// identifier (which names the keychain item), the keychain store (kept for the box's lifetime)
// and, optionally, a callback that receives the new public key after each successful generate or
// import (never on loading). The box is a self-contained widget; put it in any layout.

#include "KeyChain/KeyChainStore.hpp"
#include "Settings/SigningKey/AppKeySettingsModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class QDialog;
class QMessageBox;
class QStackedWidget;
class QPushButton;
class QToolButton;
class QAction;
class QVBoxLayout;

namespace tarvo {

class ErrorAlert;

class AppKeySettingsView : public QWidget {
public:
    AppKeySettingsView(std::string bundleIdentifier, std::shared_ptr<KeyChainStore> keyChain,
                       AppKeySettingsModel::PublicKeyChange onPublicKeyChange = {}, QWidget* parent = nullptr,
                       Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system());

    AppKeySettingsModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showDialogs();

    std::shared_ptr<KeyChainStore> keyChain_;
    // Declared before the model: a read still running is dropped before the model goes.
    TaskRunner keychainCalls_;
    AppKeySettingsModel model_;
    Clipboard& clipboard_;
    Clock& clock_;
    QWidget* accessory_;
    QAction* sparkleMenuItem_;
    QStackedWidget* content_;
    QPushButton* sparkleButton_;
    QWidget* presentPage_;
    QVBoxLayout* presentColumn_;
    AppKeySettingsModel::KeyState shownKey_;
    ErrorAlert* alert_;
    QPointer<QDialog> importDialog_;
    QPointer<QMessageBox> confirmationBox_;
};

} // namespace tarvo
