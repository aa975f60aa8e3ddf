/*
 * Lays out the page as a column and keeps the instructions card in step with the key in the
 * keychain. Construction, a show event and a key change reported by the signing key box each start
 * a keychain read on the task runner. Its result goes to showInstructions, which replaces the card
 * only when the key differs from the one shown.
 */
#include "Settings/Sparkle/SparkleSettingsView.hpp"

#include "Ed25519/PrivateKey.hpp"
#include "Settings/PageSupport.hpp"
#include "Settings/SigningKey/AppKeySettingsView.hpp"
#include "Settings/Sparkle/LLMInstructionsBox.hpp"
#include "Settings/Sparkle/SparkleTextBoxes.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

#include <QVBoxLayout>

namespace tarvo {

std::optional<std::string> storedPublicKey(const KeyChainStore& keyChain,
                                           const std::string& bundleIdentifier) {
    try {
        // Only the private key is read; the public key is derived from it each time, so the two
        // cannot disagree.
        return PrivateKey(keyChain.getSparklePrivateKey(bundleIdentifier).reveal())
            .publicKey()
            .baseEncoding();
    } catch (...) {
        return std::nullopt;
    }
}

SparkleSettingsView::SparkleSettingsView(App app, std::shared_ptr<KeyChainStore> keyChain, QWidget* parent,
                                         Clipboard& clipboard, Clock& clock)
    : QWidget(parent), app_(std::move(app)), keyChain_(std::move(keyChain)), clipboard_(clipboard),
      clock_(clock) {
    setObjectName("sparkleSettings");
    QWidget* help = helpLink(ServiceURL::help::sparkle());
    help->setObjectName("sparkleHelp");
    column_ = makeSettingsPage(this, "Sparkle", "arrow.trianglehead.2.clockwise", help);
    column_->addWidget(new FeedURLTextBox(app_.appcastURL(), nullptr, clipboard_, clock_));
    // A key made or replaced in the box renews the instructions at once, instead of on the next
    // visit of the page.
    keySettings_ = new AppKeySettingsView(
        app_.bundleIdentifier(), keyChain_,
        [this](const std::optional<std::string>&) { rebuildInstructions(); }, nullptr, clipboard_, clock_);
    column_->addWidget(keySettings_);
    column_->addStretch(1);
    rebuildInstructions();
}

void SparkleSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuildInstructions();
}

void SparkleSettingsView::rebuildInstructions() {
    // The first lambda works on its own copies of the store pointer and the identifier and leaves
    // the page alone, since it runs off the UI thread; widgets are touched only in the second.
    keyReads_.run<std::optional<std::string>>(
        [keyChain = keyChain_, bundleIdentifier = app_.bundleIdentifier()] {
            return storedPublicKey(*keyChain, bundleIdentifier);
        },
        [this](std::optional<std::string> publicKey) { showInstructions(publicKey); });
}

void SparkleSettingsView::showInstructions(const std::optional<std::string>& publicKey) {
    // An unchanged key keeps its card, so showing the page again does not rebuild it. Results of
    // none, K, K, none in turn give no card, a new card, the same card, and its removal.
    if (shown_ && publicKey == shownKey_)
        return;
    shown_ = true;
    if (instructions_) {
        // Leaving the layout at once frees position 2 for the new card; the old widget itself
        // lives on until the event loop deletes it.
        column_->removeWidget(instructions_);
        instructions_->deleteLater();
        instructions_ = nullptr;
    }
    shownKey_ = publicKey;
    if (!publicKey)
        return;
    instructions_ = new LLMInstructionsBox(app_.appcastURL(), *publicKey, nullptr, clipboard_, clock_);
    // After the feed URL box and the signing key box, before the stretch.
    column_->insertWidget(2, instructions_);
}

} // namespace tarvo
