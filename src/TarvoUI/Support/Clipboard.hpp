#pragma once

#include <QString>
#include <QUrl>

namespace tarvo {

/// The general clipboard, behind a seam so that tests read what a view copied.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// Empties the clipboard of every earlier content, then puts `text` on it as plain text.
    virtual void setText(const QString& text) = 0;
    /// Empties the clipboard, then puts `url` on it typed as an address (its full text also
    /// serves as the plain-text form, for fields that paste only text).
    virtual void setUrl(const QUrl& url) = 0;

    /// The system clipboard of the running application.
    static Clipboard& system();
};

} // namespace tarvo
