#include "TarvoUI/Kit/CopyViews.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Color.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

QToolButton* iconButton(const QString& symbol, const QString& title) {
    QToolButton* button = symbolButton(symbol, title);
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

/// The button strip sits on the card's fill so a long value never shows under it.
QWidget* strip(QWidget* content) {
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Color::cardFill());
    content->setPalette(palette);
    return content;
}

void setCodeLook(QLabel* label) {
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    label->setPalette(palette);
}

/// The code of a CodeCopyBox: each line stays whole, shown with its indentation, and a line wider
/// than the row scrolls sideways: a break inside a tag or a name ("</" over "string>") would show
/// code that is not what gets copied. As tall as its lines (and the scroll bar, when one shows);
/// it never widens the card.
class CodeText : public QTextEdit {
public:
    explicit CodeText(const QString& code) {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Like a selectable label: Tab passes it by.
        setFocusPolicy(Qt::ClickFocus);
        setLineWrapMode(QTextEdit::NoWrap);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumWidth(0);
        viewport()->setAutoFillBackground(false);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, secondaryText());
        setPalette(palette);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(QFont().pointSizeF() * 0.85);
        setFont(font);
        document()->setDocumentMargin(0);
        const double space = QFontMetricsF(font).horizontalAdvance(' ');
        QTextCursor cursor(document());
        const QStringList lines = code.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            qsizetype indent = 0;
            while (indent < line.size() && line[indent] == ' ')
                ++indent;
            QTextBlockFormat block;
            block.setLeftMargin(space * static_cast<double>(indent));
            block.setProperty(indentProperty, static_cast<int>(indent));
            if (i == 0)
                cursor.setBlockFormat(block);
            else
                cursor.insertBlock(block);
            cursor.insertText(line.mid(indent));
        }
        // The text went in ahead of the view's own cursor, which it pushed to the end: back to the
        // start, or the view opens scrolled to the last line's end.
        moveCursor(QTextCursor::Start);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QSizeF laidOut = document()->size();
        const int bar = laidOut.width() > width ? horizontalScrollBar()->sizeHint().height() : 0;
        return static_cast<int>(std::ceil(laidOut.height())) + bar;
    }
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    /// The indentation is drawn as a margin, not typed as spaces: a selection copied puts the
    /// spaces back in front of every line it holds from its start.
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor selection = textCursor();
        const int start = selection.selectionStart();
        const int end = selection.selectionEnd();
        QStringList lines;
        for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
             block = block.next()) {
            const int from = std::max(start, block.position()) - block.position();
            const int to = std::min(end, block.position() + block.length() - 1) - block.position();
            QString line = block.text().mid(from, std::max(0, to - from));
            // A selection that ends where a line starts (a triple-click's) holds none of it.
            if (from == 0 && end > block.position())
                line.prepend(QString(block.blockFormat().intProperty(indentProperty), ' '));
            lines.append(line);
        }
        auto* data = new QMimeData;
        data->setText(lines.join('\n'));
        return data;
    }

private:
    static constexpr int indentProperty = QTextFormat::UserProperty + 1;
};

} // namespace

CopySlot::CopySlot(std::function<QString()> content, CopyFeedback* feedback, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), feedback_(feedback) {
    setFixedSize(16, 16);
    // A fixed policy too: the stacked layout inside would otherwise make the slot, and every row
    // and card around it, claim spare height.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = iconButton("document.on.document.fill", tr("Copy"));
    button_->setObjectName("copyButton");
    button_->setFixedSize(16, 16);
    copied_ = new QLabel;
    copied_->setObjectName("copiedMark");
    copied_->setAccessibleName(tr("Copied"));
    copied_->setPixmap(Symbols::icon("checkmark.circle.fill").pixmap(14, 14));
    copied_->setAlignment(Qt::AlignCenter);
    layout->addWidget(button_);
    layout->addWidget(copied_);
    connect(button_, &QToolButton::clicked, this, [this] { feedback_->copy(content_()); });
    connect(feedback_, &CopyFeedback::changed, this, [this] { refresh(); });
    refresh();
}

void CopySlot::refresh() {
    static_cast<QStackedLayout*>(layout())->setCurrentIndex(feedback_->isCopied() ? 1 : 0);
}

CodeCopyBox::CodeCopyBox(const QString& label, const std::optional<QString>& description,
                         const QString& content, Clipboard& clipboard, Clock& clock, QWidget* parent)
    : QWidget(parent) {
    feedback_ = new CopyFeedback(this, clipboard, clock);
    BoxBackground* card = titledCard(this, label, description);
    auto* row = new QHBoxLayout;
    auto* code = new CodeText(content);
    code->setObjectName("code");
    code->setAccessibleName(label);
    row->addWidget(code, 1, Qt::AlignTop);
    slot_ = new CopySlot([content] { return content; }, feedback_);
    auto* controls = strip(new QWidget);
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(4, 0, 0, 0);
    controlsLayout->addWidget(slot_);
    row->addWidget(controls, 0, Qt::AlignTop);
    card->column()->addLayout(row);
    slot_->button()->setAccessibleDescription(label);
}

TextCopyRow::TextCopyRow(const std::optional<QString>& label, const QString& content, bool isPrivate,
                         Clipboard& clipboard, Clock& clock, QWidget* parent)
    : QWidget(parent), content_(content), private_(isPrivate) {
    feedback_ = new CopyFeedback(this, clipboard, clock);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (label) {
        auto* title = new QLabel(*label);
        title->setTextFormat(Qt::PlainText);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, secondaryText());
        title->setPalette(palette);
        layout->addWidget(title);
    }
    value_ = new ElidedLabel;
    setCodeLook(value_);
    value_->setObjectName("value");
    // One line, cut with an ellipsis at the buttons: a long value never pushes the buttons out
    // of the row, and the whole value shows on hover.
    value_->setMinimumWidth(0);
    value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(value_, 1);

    auto* controls = strip(new QWidget);
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(4, 0, 0, 0);
    if (private_) {
        reveal_ = iconButton("eye.fill", tr("Show"));
        reveal_->setObjectName("revealButton");
        connect(reveal_, &QToolButton::clicked, this, [this] { toggleVisible(); });
        controlsLayout->addWidget(reveal_);
    }
    slot_ = new CopySlot([this] { return content_; }, feedback_);
    controlsLayout->addWidget(slot_);
    layout->addWidget(controls);
    if (label)
        describe(*label);
    refresh();
}

void TextCopyRow::describe(const QString& subject) {
    slot_->button()->setAccessibleDescription(subject);
    if (reveal_)
        reveal_->setAccessibleDescription(subject);
}

QString TextCopyRow::displayedText() const { return private_ && !visible_ ? maskedText(content_) : content_; }

void TextCopyRow::toggleVisible() {
    visible_ = !visible_;
    refresh();
}

void TextCopyRow::refresh() {
    static_cast<ElidedLabel*>(value_)->setFullText(displayedText());
    if (reveal_) {
        reveal_->setIcon(Symbols::icon(visible_ ? "eye.slash.fill" : "eye.fill"));
        reveal_->setToolTip(visible_ ? tr("Hide") : tr("Show"));
        reveal_->setAccessibleName(reveal_->toolTip());
    }
}

TextCopyBox::TextCopyBox(const QString& label, const std::optional<QString>& description,
                         const QString& content, bool isPrivate, Clipboard& clipboard, Clock& clock,
                         QWidget* parent)
    : QWidget(parent) {
    BoxBackground* card = titledCard(this, label, description);
    row_ = new TextCopyRow(std::nullopt, content, isPrivate, clipboard, clock);
    row_->describe(label);
    card->column()->addWidget(row_);
}

} // namespace tarvo
