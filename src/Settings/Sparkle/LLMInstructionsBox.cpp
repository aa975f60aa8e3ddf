/*
 * Makes the text that the copy button puts on the clipboard, and the card around that button. The
 * constructor gives the copy slot a closure with its own copies of the URL and the key. When the
 * closure runs, it loads the template and passes it through two replacements, or falls back to two
 * plain lines. The values are fixed when the box is built, so another key needs a new box.
 */
#include "Settings/Sparkle/LLMInstructionsBox.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Support/Resources.hpp"

#include <QHBoxLayout>
#include <QToolButton>

namespace tarvo {

QString fillSetupInstructions(QString text, const QString& appcastURL, const QString& publicKey) {
    // The URL goes in first, so the second replacement also runs over the text of the URL, while
    // the inserted key is not searched again.
    text.replace("{{APPCAST_URL}}", appcastURL, Qt::CaseSensitive);
    return text.replace("{{PUBLIC_KEY}}", publicKey, Qt::CaseSensitive);
}

QString setupInstructions(const Url& appcastURL, const std::string& publicKey) {
    const QString url = QString::fromStdString(appcastURL.text());
    const QString key = QString::fromStdString(publicKey);
    if (auto text = Resources::text("sparkle-setup-instructions", "md"))
        return fillSetupInstructions(*text, url, key);
    return "SUFeedURL: " + url + "\nSUPublicEDKey: " + key + "\n";
}

LLMInstructionsBox::LLMInstructionsBox(const Url& appcastURL, const std::string& publicKey, QWidget* parent,
                                       Clipboard& clipboard, Clock& clock)
    : QWidget(parent) {
    setObjectName("llmInstructionsBox");
    auto* feedback = new CopyFeedback(this, clipboard, clock);
    // The template is read anew on every copy.
    slot_ =
        new CopySlot([appcastURL, publicKey] { return setupInstructions(appcastURL, publicKey); }, feedback);
    slot_->button()->setAccessibleDescription("LLM Setup Instructions");
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the free width and pushes the button to the end of the row.
    layout->addStretch(1);
    layout->addWidget(slot_);
    auto* box =
        new CustomBox("LLM Setup Instructions",
                      QString("Copy Sparkle setup instructions for AI assistants (Claude Code, Cursor, "
                              "Codex, etc.) with your configuration pre-filled."),
                      row);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
}

} // namespace tarvo
