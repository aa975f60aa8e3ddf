#pragma once

// The prominent action button of a page, sheet or wizard step: filled with its tint, it shows
// its label while idle, a spinning dashed circle while its operation runs and a check mark when
// it is done, always at the size of its label.

#include <QPushButton>

namespace tarvo {

class HeaderButton : public QPushButton {
    Q_OBJECT
public:
    enum class State { idle, loading, done };

    explicit HeaderButton(const QString& title, const QColor& tint = QColor(0x0a, 0x84, 0xff),
                          QWidget* parent = nullptr);

    State state() const { return state_; }
    void setState(State state);
    void setTint(const QColor& tint);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    State state_ = State::idle;
    QColor tint_;
    int spinTimer_ = 0;
    int angle_ = 0;
};

/// A small icon-only button for secondary actions (the help buttons beside box titles): 40 × 28,
/// a grey highlight only while the pointer is over it.
class HeaderHoverButton : public QPushButton {
public:
    HeaderHoverButton(const QString& systemImage, const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The same look with a text label instead of a symbol ("Try Again" under a message): the label
/// alone, a grey highlight only while the pointer is over it.
class HeaderHoverTextButton : public QPushButton {
public:
    explicit HeaderHoverTextButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarvo
