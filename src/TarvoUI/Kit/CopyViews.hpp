#pragma once

// Values the user copies: code in a titled card, and a one-line value row (masked until revealed
// when it is a secret) with its copy and reveal buttons.

#include "TarvoUI/Kit/CopyFeedback.hpp"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QStackedWidget;

namespace tarvo {

/// The copy slot shared by the copy views: a 16 × 16 button that turns into the "Copied" check
/// mark for one second.
class CopySlot : public QWidget {
public:
    CopySlot(std::function<QString()> content, CopyFeedback* feedback, QWidget* parent = nullptr);
    QToolButton* button() const { return button_; }

private:
    void refresh();

    std::function<QString()> content_;
    CopyFeedback* feedback_;
    QToolButton* button_;
    QLabel* copied_;
};

class CodeCopyBox : public QWidget {
public:
    CodeCopyBox(const QString& label, const std::optional<QString>& description, const QString& content,
                Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system(),
                QWidget* parent = nullptr);
    CopyFeedback* feedback() const { return feedback_; }
    CopySlot* copySlot() const { return slot_; }

private:
    CopyFeedback* feedback_;
    CopySlot* slot_;
};

class TextCopyRow : public QWidget {
public:
    TextCopyRow(const std::optional<QString>& label, const QString& content, bool isPrivate,
                Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system(),
                QWidget* parent = nullptr);

    /// What the row shows: the value, or one "*" per character while a secret is hidden.
    QString displayedText() const;
    bool isVisible() const { return visible_; }
    void toggleVisible();
    CopyFeedback* feedback() const { return feedback_; }
    CopySlot* copySlot() const { return slot_; }
    /// The eye button; null for a value that is not private.
    QToolButton* revealButton() const { return reveal_; }
    /// Tells a screen reader what the row's buttons copy and reveal ("Copy", "Public Key"): a
    /// page holds several of them under one name.
    void describe(const QString& subject);

private:
    void refresh();

    QString content_;
    bool private_;
    bool visible_ = false;
    QLabel* value_;
    QToolButton* reveal_ = nullptr;
    CopyFeedback* feedback_;
    CopySlot* slot_;
};

/// A titled card holding one value row.
class TextCopyBox : public QWidget {
public:
    TextCopyBox(const QString& label, const std::optional<QString>& description, const QString& content,
                bool isPrivate, Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system(),
                QWidget* parent = nullptr);
    TextCopyRow* row() const { return row_; }

private:
    TextCopyRow* row_;
};

} // namespace tarvo
