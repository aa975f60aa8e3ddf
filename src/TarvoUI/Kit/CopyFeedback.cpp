/*
 * Puts text on the clipboard, holds a copied flag for one second and signals both changes, and
 * builds the asterisk mask for hidden values.
 */
#include "TarvoUI/Kit/CopyFeedback.hpp"

#include "Platform/Unicode.hpp"

#include <chrono>

namespace tarvo {

CopyFeedback::CopyFeedback(QObject* parent, Clipboard& clipboard, Clock& clock)
    : QObject(parent), clipboard_(clipboard), clock_(clock) {}

void CopyFeedback::copy(const QString& content) {
    if (copied_)
        return;
    clipboard_.setText(content);
    // Set before the signal, so a slot that reads isCopied() sees the new state.
    copied_ = true;
    Q_EMIT changed();
    clock_.after(std::chrono::seconds(1), this, [this] {
        copied_ = false;
        Q_EMIT changed();
    });
}

QString maskedText(const QString& content) {
    return QString(static_cast<qsizetype>(graphemeCount(content.toStdString())), QChar('*'));
}

} // namespace tarvo
