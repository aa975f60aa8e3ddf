#pragma once

// What a copy button does and shows: it puts the real value on the clipboard (also while the
// value is masked) and shows "Copied" for exactly one second, during which it cannot copy again.

#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QObject>
#include <QString>

namespace tarvo {

class CopyFeedback : public QObject {
    Q_OBJECT
public:
    explicit CopyFeedback(QObject* parent = nullptr, Clipboard& clipboard = Clipboard::system(),
                          Clock& clock = Clock::system());

    bool isCopied() const { return copied_; }
    /// Copies `content`; does nothing while "Copied" shows.
    void copy(const QString& content);

Q_SIGNALS:
    void changed();

private:
    Clipboard& clipboard_;
    Clock& clock_;
    bool copied_ = false;
};

/// One "*" per user-perceived character of `content` (a flag or an accented letter made of
/// several code points counts once).
QString maskedText(const QString& content);

} // namespace tarvo
