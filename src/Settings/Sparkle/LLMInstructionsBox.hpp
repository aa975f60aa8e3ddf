#pragma once

// A card with one copy button that puts app-specific Sparkle setup instructions for AI coding
// assistants on the clipboard: the views module's Markdown template "sparkle-setup-instructions"
// with the app's appcast URL and public key filled in at the moment of copying. Hosts: the
// Sparkle settings page and the first-run wizard.

#include "Platform/Url.hpp"
#include "TarvoUI/Kit/CopyFeedback.hpp"

#include <QString>
#include <QWidget>

#include <string>

namespace tarvo {

class CopySlot;

/// Every "{{APPCAST_URL}}" of `text` replaced by `appcastURL`, then every "{{PUBLIC_KEY}}" by
/// `publicKey`, literally (no escaping).
QString fillSetupInstructions(QString text, const QString& appcastURL, const QString& publicKey);

/// The filled template; should the template be unreadable (a faulty build), the two values
/// under their Info.plist keys, so the copy still gives what the app needs.
QString setupInstructions(const Url& appcastURL, const std::string& publicKey);

class LLMInstructionsBox : public QWidget {
public:
    LLMInstructionsBox(const Url& appcastURL, const std::string& publicKey, QWidget* parent = nullptr,
                       Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system());
    CopySlot* copySlot() const { return slot_; }

private:
    CopySlot* slot_;
};

} // namespace tarvo
