/*
 * Turns release data into widgets that hold no model of their own. The checking rows take their
 * verdict from ReleaseRows.cpp, draw it as a symbol and hang a PopoverButton on it where there is
 * something to explain; the size view draws the result of compareFileSizes in the same spirit.
 * Popovers are built on first use, so whatever their content needs is copied into the closure or
 * object that makes it. The notes editor and the option cards hand edits out through a callback
 * and take the host's value back through setNotes and setOn, which ignore a value already shown.
 */
#include "TarvoApp/Release/ReleaseParts.hpp"

#include "Appcast/MarkdownConverter.hpp"
#include "TarvoApp/Release/FileSizeComparison.hpp"
#include "TarvoApp/Release/ReleaseRows.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarvo {

namespace {

QLabel* tertiary(const QString& text) {
    auto* label = new QLabel(text);
    // Plain text is set because the text may come from the imported build, and a QLabel left on
    // its default would guess whether it holds markup.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tertiaryText());
    label->setPalette(palette);
    return label;
}

QLabel* symbolLabel(const QString& systemName, const std::optional<QColor>& tint) {
    auto* label = new QLabel;
    label->setPixmap(symbolPixmap(systemName, 14, tint));
    return label;
}

/// The small indeterminate spinner of a row whose value is not known yet.
QWidget* spinner() {
    auto* bar = new QProgressBar;
    bar->setObjectName("spinner");
    // A range of 0 to 0 puts QProgressBar into its busy state, which shows movement without a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 8);
    return bar;
}

/// The value part of a row: widgets side by side, right-aligned.
QWidget* valueRow(std::initializer_list<QWidget*> widgets) {
    auto* value = new QWidget;
    auto* layout = new QHBoxLayout(value);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Null entries are skipped, so checkedValue can pass its declared label even when the build
    // declares nothing. The layout makes each added widget a child of value, which then owns it.
    for (QWidget* widget : widgets)
        if (widget)
            layout->addWidget(widget);
    return value;
}

/// A popover's content: primary style, body font, default padding.
QWidget* popoverContent(QWidget* inner) {
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(inner);
    // The stretch takes up the spare height of the fixed-size popover, so the content stays at the
    // top.
    layout->addStretch();
    return frame;
}

// The text goes into the markup unescaped, so callers must pass text without markup characters, as
// the file name and the two Info.plist keys below are.
QString codeSpan(const QString& text) {
    return "<code style=\"color:" + tertiaryText().name() + "; font-weight:500\">" + text + "</code>";
}

// Maps the three looks to widgets: pending gives a spinner alone, match the declared text with a
// check mark, mismatch the declared text with a button. A build without a feed URL gives mismatch
// with no declared value, so the label stays null and the row holds only the red cross.
// mismatchContent does not run here but when the cross is first clicked.
QWidget* checkedValue(const CheckedValue& value, const QString& mismatchName, const QString& mismatchText,
                      std::function<QWidget*()> mismatchContent) {
    if (value.look == CheckedValue::Look::pending)
        return valueRow({spinner()});
    QLabel* declared = value.declared ? tertiary(QString::fromStdString(*value.declared)) : nullptr;
    if (declared) {
        declared->setObjectName("declared");
        // A long value gives way before the symbol at its end does.
        declared->setMinimumWidth(1);
    }
    if (value.look == CheckedValue::Look::match) {
        QLabel* check = symbolLabel("checkmark.circle.fill", std::nullopt); // drawn green
        check->setObjectName("match");
        return valueRow({declared, check});
    }
    auto* cross =
        new PopoverButton("xmark.circle.fill", namedColour("red"), mismatchText, std::move(mismatchContent));
    cross->setObjectName(mismatchName);
    return valueRow({declared, cross});
}

// These names become part of the card's object name, for example "option.phasedRollout", so
// renaming one changes what a lookup by object name finds.
const char* optionName(ReleaseOption option) {
    switch (option) {
    case ReleaseOption::beta:
        return "beta";
    case ReleaseOption::critical:
        return "critical";
    case ReleaseOption::phasedRollout:
        return "phasedRollout";
    case ReleaseOption::published:
        return "published";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "";
}

// The title comes first and the description second; ReleaseOptionCard unpacks the pair in that
// order.
std::pair<QString, QString> optionTexts(ReleaseOption option) {
    switch (option) {
    case ReleaseOption::beta:
        return {"Beta", "Posts this release to the beta channel."};
    case ReleaseOption::critical:
        return {"Critical",
                "Updates that are marked critical are shown to the user more promptly and do not let "
                "the user skip them."};
    case ReleaseOption::phasedRollout:
        return {"Phased Rollout", "The release will be gradually rolled out over a period of 7 days."};
    case ReleaseOption::published:
        return {"Published", "Makes this version of the app available to users."};
    }
    return {};
}

/// The size badge: shows how much smaller or larger while the pointer rests on it.
class SizeBadge : public QLabel {
public:
    // The comparison must carry a badge, because Badge::none would be drawn here as larger.
    // FileSizeComparisonView checks for that before it creates one.
    SizeBadge(const SizeComparison& comparison) {
        const bool smaller = comparison.badge == SizeComparison::Badge::smaller;
        colour_ = namedColour(smaller ? "green" : "orange");
        setObjectName(smaller ? "badge.smaller" : "badge.larger");
        setAccessibleName(smaller ? "Smaller" : "Larger");
        setPixmap(symbolPixmap(smaller ? "arrow.down" : "arrow.up", 12, colour_));
        // The sentence is rich text, so the difference is escaped before it goes between the tags.
        // For 8,000,000 bytes after 10,000,000 the difference is 2,000,000, and in an English
        // locale it reads "This release is 2 MB smaller than the previous release."
        text_ = "This release is <span style=\"font-weight:600; color:" + colour_.name() + "\">" +
                comparison.differenceText.toHtmlEscaped() + "</span>" + comparison.popoverTail;
    }
    /// The popover's text while it shows.
    QString popoverText() const { return text_; }

protected:
    void enterEvent(QEnterEvent*) override {
        // Built on the first hover and then kept, which works because text_ does not change after
        // the constructor. As a child of the badge, the popover is deleted with it.
        if (!popover_) {
            popover_ = new QFrame(this, Qt::ToolTip);
            popover_->setObjectName("sizePopover");
            popover_->setAutoFillBackground(true);
            QPalette palette = popover_->palette();
            palette.setColor(QPalette::Window, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
            popover_->setPalette(palette);
            auto* layout = new QVBoxLayout(popover_);
            auto* label = new QLabel(text_);
            label->setTextFormat(Qt::RichText);
            layout->addWidget(label);
        }
        // The size has to be settled before the move, since the position is computed from the
        // popover's width. A badge 12 wide with a popover 200 wide gives x = 6 - 100 = -94, which
        // centres the popover under the badge, 4 below its lower edge.
        popover_->adjustSize();
        popover_->move(mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 4)));
        popover_->show();
    }
    void leaveEvent(QEvent*) override {
        // Hidden and not deleted, so the next hover shows the same frame again. It is null if the
        // pointer never entered.
        if (popover_)
            popover_->hide();
    }

private:
    QColor colour_;
    QString text_;
    QPointer<QFrame> popover_;
};

} // namespace

QPixmap symbolPixmap(const QString& systemName, int size, const std::optional<QColor>& tint) {
    QPixmap pixmap = Symbols::icon(systemName).pixmap(size, size);
    // Without a tint the symbol keeps the colours it was drawn in, which the green check mark
    // relies on.
    return tint ? tintedPixmap(pixmap, *tint) : pixmap;
}

BoxBackground* fullWidthCard(QWidget* content) {
    auto* card = new BoxBackground(nullptr);
    card->column()->addWidget(content);
    return card;
}

BoxBackground* rowsCard(const std::vector<QWidget*>& rows) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // A divider goes before each row but the first, so three rows get two dividers and an empty
    // list gives an empty card.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            layout->addWidget(new CrackDivider);
        layout->addWidget(rows[i]);
    }
    return fullWidthCard(column);
}

QColor namedColour(const std::string& name) {
    if (name == "green")
        return QColor(0x30, 0xd1, 0x58);
    if (name == "orange")
        return QColor(0xff, 0x9f, 0x0a);
    if (name == "red")
        return QColor(0xff, 0x45, 0x3a);
    if (name == "yellow")
        return QColor(0xff, 0xd6, 0x0a);
    // Any other name falls back to white instead of failing, so a new colour name used by a row
    // must be added above to take effect.
    return QColor(Qt::white);
}

// The content function is only stored here; toggle() calls it when the popover is first opened.
PopoverButton::PopoverButton(const QString& systemName, const std::optional<QColor>& tint,
                             const QString& accessibleName, std::function<QWidget*()> content,
                             QWidget* parent)
    : QToolButton(parent), content_(std::move(content)) {
    setAutoRaise(true);
    setStyleSheet("QToolButton { border: none; background: transparent; padding: 2px; }");
    setIcon(QIcon(symbolPixmap(systemName, 14, tint)));
    setIconSize(QSize(14, 14));
    setAccessibleName(accessibleName);
    setToolTip(plainToolTip(accessibleName));
    setFocusPolicy(Qt::StrongFocus);
    showFocusRing(this, 9);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] { toggle(); });
}

// Closes the popover when it shows, and otherwise builds or reuses it. content_ is called once for
// the life of the frame, so later openings show the same widgets, with the values they were built
// from.
void PopoverButton::toggle() {
    if (isPopoverPresented()) {
        popover_->close();
        return;
    }
    if (!popover_) {
        // A Qt::Popup window closes by itself on a click outside it, so isPopoverPresented asks
        // the frame whether it is visible; a separate flag could go stale.
        popover_ = new QFrame(this, Qt::Popup);
        popover_->setObjectName("popover");
        // A click on this button while the popover is open only closes it.
        popover_->setAttribute(Qt::WA_NoMouseReplay);
        popover_->setFixedSize(320, 200);
        popover_->setAutoFillBackground(true);
        QPalette palette = popover_->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
        popover_->setPalette(palette);
        auto* layout = new QVBoxLayout(popover_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content_());
    }
    // 160 is half the fixed width of 320, so the popover is centred under the button: with a
    // button 18 wide it reaches from x = -151 to 169. A change of the fixed width has to change
    // this number too.
    popover_->move(mapToGlobal(QPoint(width() / 2 - 160, height() + 4)));
    popover_->show();
}

TextRow* feedURLTextRow(const std::optional<Url>& sparkleFeedURL, const std::optional<App>& app) {
    // The popover is built after this function has returned, so its closure holds its own copy of
    // the text. Without an app the text is empty, but the row is then pending and has no popover
    // to show it.
    const QString appcast = app ? QString::fromStdString(app->appcastURL().text()) : QString();
    auto* row = new TextRow("Update Feed URL",
                            checkedValue(feedURLRow(sparkleFeedURL, app), "feedMismatch",
                                         "The Update Feed URL does not match", [appcast] {
                                             return popoverContent(new TextCopyBox(
                                                 "Appcast URL",
                                                 "The URL your app uses to retrieve available updates and "
                                                 "their release notes. Add it to your " +
                                                     codeSpan("Info.plist") + " file with the key " +
                                                     codeSpan("SUFeedURL") + ".",
                                                 appcast, false));
                                         }));
    row->setObjectName("row.feedURL");
    return row;
}

TextRow* publicKeyTextRow(const std::optional<std::string>& sparklePublicEDKey,
                          const std::string& publicKey) {
    // Captured by value, for the same reason as the appcast text in feedURLTextRow. The popover
    // offers the app's key and not the build's, because the app's is the one to be copied into
    // Info.plist.
    const QString key = QString::fromStdString(publicKey);
    auto* row = new TextRow(
        "Public Key",
        checkedValue(publicKeyRow(sparklePublicEDKey, publicKey), "keyMismatch",
                     "The Public Key does not match", [key] {
                         return popoverContent(new TextCopyBox(
                             "Public Key",
                             "The public key is used by Sparkle to verify each update. Add it to your " +
                                 codeSpan("Info.plist") + " file with the key " + codeSpan("SUPublicEDKey") +
                                 ".",
                             key, false));
                     }));
    row->setObjectName("row.publicKey");
    return row;
}

TextRow* notarizationTextRow(const std::optional<NotarizationAssessment>& assessment) {
    const std::optional<NotarizationRowValue> value = notarizationRow(assessment);
    QWidget* content = nullptr;
    // No value means that there is no assessment yet. The row does not update itself: the host has
    // to build a new one when the assessment arrives.
    if (!value) {
        content = valueRow({spinner()});
    } else {
        auto* text = tertiary(QString::fromStdString(value->text));
        text->setObjectName("notarizationText");
        // A copy for the closure, because value is local and the panel is not built until the
        // first click.
        const NotarizationRowValue explained = *value;
        // The filled check mark is shown in its own colours, while another symbol is tinted with
        // the colour the row names. The test goes by the symbol's name, so a new symbol is tinted
        // unless it is added here.
        const bool ownColours = value->symbol == "checkmark.circle.fill";
        auto* button = new PopoverButton(
            QString::fromStdString(value->symbol),
            ownColours ? std::nullopt : std::optional<QColor>(namedColour(value->colour)),
            "Notarization: " + QString::fromStdString(value->text), [explained] {
                auto* panel = new QWidget;
                auto* column = new QVBoxLayout(panel);
                column->addWidget(sectionTitle("Notarization"));
                QLabel* text = descriptionLabel(QString());
                text->setObjectName("explanation");
                // Only an explanation marked as Markdown goes through the converter and gets links
                // that open. The rest is set as plain text, where asterisks or brackets would show
                // as they stand.
                if (explained.isMarkdown) {
                    text->setTextFormat(Qt::RichText);
                    text->setText(QString::fromStdString(MarkdownConverter().html(explained.explanation)));
                    text->setOpenExternalLinks(true);
                    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
                } else {
                    text->setTextFormat(Qt::PlainText);
                    text->setText(QString::fromStdString(explained.explanation));
                }
                auto* card = fullWidthCard(text);
                column->addWidget(card);
                column->addStretch();
                return panel;
            });
        button->setObjectName("notarizationButton");
        content = valueRow({text, button});
    }
    auto* row = new TextRow("Notarization", content);
    row->setObjectName("row.notarization");
    return row;
}

ReleaseNotesEditor::ReleaseNotesEditor(const std::string& notes,
                                       std::function<void(const std::string&)> onChange, QWidget* parent)
    : QWidget(parent), onChange_(std::move(onChange)) {
    setObjectName("releaseNotes");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sectionTitle("Release Notes"));
    // The initial notes are set before textChanged is connected, so creating the editor does not
    // call onChange.
    editor_ = new QPlainTextEdit(QString::fromStdString(notes));
    editor_->setObjectName("notesEditor");
    editor_->setAccessibleName("Release Notes");
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setMinimumHeight(80);
    // Tab goes on to the switches after the notes, as in every other field of the form.
    editor_->setTabChangesFocus(true);
    editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    // Without a frame, the editor shows its focus by the cursor alone.
    showFocusRing(editor_, 6);
    auto* card = fullWidthCard(editor_);
    layout->addWidget(card);

    // The Markdown mark sits over the card's bottom-trailing corner, 8 points in.
    auto* mark = new QLabel(card);
    mark->setObjectName("markdownMark");
    mark->setPixmap(tintedPixmap(Resources::markdown().pixmap(QSize(40, 12)), secondaryText()));
    mark->setToolTip("Supports Markdown");
    mark->adjustSize();
    // Measured from the card's size at the moment of the call: a card of 400 × 100 and a mark of
    // 40 × 12 put the mark at (352, 80).
    auto place = [card, mark] {
        mark->move(card->width() - mark->width() - 8, card->height() - mark->height() - 8);
    };
    // A change, whether typed or made by setNotes, moves the mark into place and hands on the
    // whole text, not just the edited part.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this, place] {
        place();
        if (onChange_)
            onChange_(editor_->toPlainText().toStdString());
    });
    // Placed once laid out, and again whenever the card changes size.
    QMetaObject::invokeMethod(this, place, Qt::QueuedConnection);
    // A local class without Q_OBJECT is enough, since overriding eventFilter needs no signals or
    // slots.
    struct Placer : QObject {
        std::function<void()> place;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize)
                place();
            // False lets the card go on to handle the event itself.
            return false;
        }
    };
    auto* placer = new Placer;
    // The filter belongs to the card, so it goes away together with the two widgets its closure
    // points to.
    placer->setParent(card);
    placer->place = place;
    card->installEventFilter(placer);
}

void ReleaseNotesEditor::setNotes(const std::string& notes) {
    const QString text = QString::fromStdString(notes);
    // Replacing the text resets the cursor and the undo history, so a text the editor already
    // shows is left alone, such as the user's own typing sent back by the host. A text that does
    // differ raises textChanged and so reaches onChange_ as well.
    if (editor_->toPlainText() == text)
        return;
    editor_->setPlainText(text);
}

ReleaseOptionCard::ReleaseOptionCard(ReleaseOption option, bool isOn, std::function<void(bool)> onToggle,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QString("option.") + optionName(option));
    const auto [title, description] = optionTexts(option);
    // The initial state goes in before toggled is connected, so it does not count as a toggle.
    box_ = new ToggleBox(title, description, isOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fullWidthCard(box_));
    connect(box_->toggle(), &QAbstractButton::toggled, this, [onToggle = std::move(onToggle)](bool on) {
        if (onToggle)
            onToggle(on);
    });
}

void ReleaseOptionCard::setOn(bool on) {
    if (box_->toggle()->isChecked() == on)
        return;
    // With its signals blocked, the switch does not report the host's own value back through
    // onToggle. Listeners to toggled hear nothing of the change, so the repaint is asked for
    // explicitly below.
    QSignalBlocker block(box_->toggle());
    box_->toggle()->setChecked(on);
    box_->toggle()->update();
}

bool ReleaseOptionCard::isOn() const { return box_->toggle()->isChecked(); }
QAbstractButton* ReleaseOptionCard::toggle() const { return box_->toggle(); }

FileSizeComparisonView::FileSizeComparisonView(std::int64_t fileSize,
                                               std::optional<std::int64_t> previousFileSize, QWidget* parent)
    : QWidget(parent) {
    setObjectName("sizeComparison");
    const SizeComparison comparison = compareFileSizes(fileSize, previousFileSize);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* size = tertiary(comparison.size);
    size->setObjectName("size");
    layout->addWidget(size);
    // There is no badge without a previous size or when both sizes are equal, as compareFileSizes
    // leaves Badge::none in both cases.
    if (comparison.badge != SizeComparison::Badge::none)
        layout->addWidget(new SizeBadge(comparison));
}

} // namespace tarvo
