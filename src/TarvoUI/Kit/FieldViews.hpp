#pragma once

// Entry and label rows of the settings-style pages. They carry no texts of their own: labels,
// descriptions, values and prompts come from the caller.

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace tarvo {

/// A label (shown as it is) beside a borderless entry field whose text sits at the trailing edge;
/// `isSecure` masks what is typed. `trailing` (may be null) follows the field.
class TextFieldRow : public QWidget {
public:
    TextFieldRow(const std::optional<QString>& label, const QString& text, const QString& prompt,
                 bool isSecure, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

/// A titled card with an optional description and one borderless entry field.
class TextFieldBox : public QWidget {
public:
    TextFieldBox(const QString& label, const std::optional<QString>& description, const QString& text,
                 const QString& prompt, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

/// One line of text shown as typed, cut with an ellipsis (at `mode`'s end) where it does not fit;
/// the whole text shows on hover then. It asks for its whole text's width and takes less.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideRight,
                         QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString full_;
    Qt::TextElideMode mode_;
};

/// A label and a value pushed to the trailing edge, each on one line. A text value gives way
/// with an ellipsis where the row is narrow; `value` (a widget) takes the place of the text when
/// given.
class TextRow : public QWidget {
public:
    TextRow(const QString& label, const QString& content, QWidget* parent = nullptr);
    TextRow(const QString& label, QWidget* value, QWidget* parent = nullptr);
};

/// An on/off switch drawn as a pill with a sliding knob; a checkable button underneath, so
/// keyboard and accessibility work as for a check box.
class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(34 + 2 * focusMargin, 20 + 2 * focusMargin); }

protected:
    /// Room around the pill for the focus ring.
    static constexpr int focusMargin = 3;
    void paintEvent(QPaintEvent* event) override;
};

/// A medium-weight label with an optional description beside a switch at the top right.
class ToggleBox : public QWidget {
public:
    ToggleBox(const QString& label, const std::optional<QString>& description, bool isOn,
              QWidget* parent = nullptr);
    Switch* toggle() const { return toggle_; }

private:
    Switch* toggle_;
};

} // namespace tarvo
