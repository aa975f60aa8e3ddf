/*
 * Exercises the kit's widgets and text helpers: colour parsing, copy rows and code boxes, alerts,
 * focus marks and text with links. Most tests call application() first, build real widgets and
 * read the outcome back from child widgets, text layouts or the clipboard. Where copying is
 * involved, a recording clipboard and a hand-driven clock are passed in, so the time "Copied"
 * shows can be stepped exactly. Tests that measure geometry show the widget and process events
 * before they measure. The alert tests find the labels inside QMessageBox by Qt's internal object
 * names.
 */
#include "UiTestSupport.hpp"

#include "TarvoGallery/FocusAudit.hpp"
#include "TarvoUI/Kit/AlertBox.hpp"
#include "TarvoUI/Kit/Appearance.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Color.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/CopyFeedback.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Kit/MarkdownText.hpp"

#include <QAccessible>
#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace tarvo;
using namespace tarvo::test;

// After spaces and "#" are dropped, the number of characters picks the layout: two for a grey,
// three or four for a grey with opacity, six for a colour, eight for a colour with opacity. None
// or five gives opaque white. The digits are read separately from that count: "12zz" counts as
// four but reads as 0x0012, so the grey is 00 and the opacity 12. "zz" reads as zero and gives
// opaque black.
TEST(Color, FromHexReadsGreysColoursAndOpacityAsTheTableSays) {
    struct Case {
        const char* text;
        int red, green, blue, alpha;
    };
    const Case cases[] = {
        {"#FF0000", 255, 0, 0, 255},   {"  ff0000\n", 255, 0, 0, 255},
        {"ff000080", 255, 0, 0, 128},  {"#ABC", 0xAB, 0xAB, 0xAB, 0xCC}, // three digits are not a shorthand
        {"FFFFF", 255, 255, 255, 255}, {"11223344556", 0x11, 0x22, 0x33, 0x44}, // only the first eight count
        {"", 255, 255, 255, 255},      {"#", 255, 255, 255, 255},
        {"zz", 0, 0, 0, 255},          {"zzzz", 0, 0, 0, 0},
        {"12zz", 0, 0, 0, 0x12}, // reading stops at "z", the count still says four
        {"0x12", 0, 0, 0, 0x12},       {"80", 0x80, 0x80, 0x80, 255},
    };
    for (const Case& c : cases) {
        QColor color = Color::fromHex(c.text);
        EXPECT_EQ(color, QColor(c.red, c.green, c.blue, c.alpha)) << '"' << c.text << '"';
    }
}

TEST(CopyFeedback, MasksByUserPerceivedCharacters) {
    EXPECT_EQ(maskedText(""), "");
    EXPECT_EQ(maskedText("abc"), "***");
    EXPECT_EQ(maskedText(QString::fromUtf8("e\xcc\x81t\xc3\xa9")), "***");               // é as e + accent
    EXPECT_EQ(maskedText(QString::fromUtf8("\xf0\x9f\x87\xab\xf0\x9f\x87\xae!")), "**"); // a flag and "!"
    // A woman, a joiner and a laptop make one visible character out of five QChars. Counting
    // QChars or code points would give away more asterisks than the reader expects.
    EXPECT_EQ(maskedText(QString::fromUtf8("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb")), "*");
}

// The row keeps the real value apart from what it displays: copying works while the text is
// masked, and the reveal button only switches the display to and fro.
TEST(CopyFeedback, CopiesTheRealValueAndShowsCopiedForExactlyOneSecond) {
    application();
    RecordingClipboard clipboard;
    ManualClock clock;
    TextCopyRow row(QString("Key"), "s3cr\xc3\xa9t", /*isPrivate=*/true, clipboard, clock);
    // Six asterisks for "s3crét": the accented letter is two bytes but one character.
    EXPECT_EQ(row.displayedText(), "******");

    row.copySlot()->button()->click();
    ASSERT_EQ(clipboard.contents.size(), 1u);
    EXPECT_EQ(clipboard.contents[0], QString::fromUtf8("s3cr\xc3\xa9t")); // never the asterisks
    EXPECT_TRUE(row.feedback()->isCopied());

    row.feedback()->copy("again"); // nothing while "Copied" shows
    EXPECT_EQ(clipboard.contents.size(), 1u);
    // The two steps enclose the limit: still copied at 999 ms, over at 1000 ms.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(row.feedback()->isCopied());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(row.feedback()->isCopied());

    row.revealButton()->click();
    EXPECT_EQ(row.displayedText(), QString::fromUtf8("s3cr\xc3\xa9t"));
    row.revealButton()->click();
    EXPECT_EQ(row.displayedText(), "******");

    // A value that is not private gets no reveal button, so revealButton() returns null and
    // callers have to allow for that.
    TextCopyRow open(std::nullopt, "plain", false, clipboard, clock);
    EXPECT_EQ(open.revealButton(), nullptr);
    EXPECT_EQ(open.displayedText(), "plain");
}

TEST(CopyFeedback, TheResetOfAClosedViewNeverRuns) {
    application();
    RecordingClipboard clipboard;
    ManualClock clock;
    // Allocated by hand so that the box can be deleted while its reset is still pending on the
    // clock. The clock and clipboard are locals that outlive it. Empty code is copied like any
    // other.
    auto* box = new CodeCopyBox("Snippet", std::nullopt, "", clipboard, clock);
    box->copySlot()->button()->click();
    EXPECT_EQ(clipboard.contents, std::vector<QString>{""});
    delete box;
    clock.advance(std::chrono::seconds(2)); // would touch freed memory under ASan if it ran
}

namespace {

// An exception with nothing to say, to reach the general text that replaces an empty what().
class Silent : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

} // namespace

TEST(ErrorAlert, ShowsTheErrorsOwnTextOrAGeneralOneAndEmptiesOnClose) {
    application();
    EXPECT_EQ(alertMessage(std::make_exception_ptr(std::runtime_error("Upload failed: 403"))),
              "Upload failed: 403");
    // Only that some text appears is checked here, not its wording. Something thrown that is no
    // std::exception, like the 42 below, has a fixed text.
    const QString general = alertMessage(std::make_exception_ptr(Silent()));
    EXPECT_FALSE(general.isEmpty());
    EXPECT_EQ(alertMessage(std::make_exception_ptr(42)), QString("Unknown error"));

    ErrorAlert alert(nullptr);
    int changes = 0;
    QObject::connect(&alert, &ErrorAlert::changed, [&] { ++changes; });
    alert.present(std::make_exception_ptr(std::runtime_error("Boom")));
    EXPECT_EQ(alert.message(), std::optional<QString>("Boom"));
    alert.dismiss();
    EXPECT_FALSE(alert.isPresented());
    alert.present(std::make_exception_ptr(std::runtime_error("Boom")));
    EXPECT_TRUE(alert.isPresented()); // the same error again shows again
    // One signal each for the first present, the dismiss and the second present.
    EXPECT_EQ(changes, 3);
}

TEST(HeaderButton, KeepsItsSizeInEveryState) {
    application();
    HeaderButton button("Publish Release");
    // The hint of the idle state is the reference. A hint that changed with the state would make
    // the layout around the button jump while it works.
    const QSize idle = button.sizeHint();
    EXPECT_EQ(idle.height(), 28);
    for (auto state : {HeaderButton::State::loading, HeaderButton::State::done, HeaderButton::State::idle}) {
        button.setState(state);
        EXPECT_EQ(button.sizeHint(), idle);
    }
}

namespace {

/// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The application's look for the length of a test; the palette is put back after it.
struct DarkAppearance {
    // Member initialisers run before the constructor's body, so this holds the palette from before
    // the dark look was applied.
    QPalette saved = QApplication::palette();
    DarkAppearance() { applyDarkAppearance(application()); }
    ~DarkAppearance() { QApplication::setPalette(saved); }
};

} // namespace

TEST(Cards, BoxDescriptionsShowTheirMarkdownRenderedWithLinksThatReadOnTheCard) {
    application();
    DarkAppearance dark;
    RecordingClipboard clipboard;
    ManualClock clock;
    const QString markdown =
        "Add these lines to your `Info.plist` by hand. [Learn More](https://example.com/help)";
    CustomBox custom("Box", markdown, new QLabel("content"));
    CodeCopyBox code("Code", markdown, "<key>SUFeedURL</key>", clipboard, clock);
    ToggleBox toggle("Toggle", markdown, false);
    for (QWidget* box : std::initializer_list<QWidget*>{&custom, &code, &toggle}) {
        auto* label = box->findChild<QLabel*>(boxDescriptionName);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::RichText);
        // The label holds HTML. Loading it into a document gives the text and formats as a reader
        // sees them, without comparing markup.
        QTextDocument shown;
        shown.setHtml(label->text());
        EXPECT_EQ(shown.toPlainText(), "Add these lines to your Info.plist by hand. Learn More");
        // Without these flags the checks inside the loop would pass when no code or link fragment
        // exists at all.
        bool sawCode = false, sawLink = false;
        // Walks the fragments of the first block only, which is enough for a description of one
        // paragraph.
        for (auto it = shown.begin().begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.text() == "Info.plist") {
                sawCode = true;
                // QFontInfo tells about the font that was really matched, where QFont would only
                // repeat what was requested.
                EXPECT_TRUE(QFontInfo(fragment.charFormat().font()).fixedPitch());
            }
            if (fragment.charFormat().isAnchor()) {
                sawLink = true;
                EXPECT_EQ(fragment.charFormat().anchorHref(), "https://example.com/help");
                // 4.5 is the WCAG minimum for text of normal size.
                EXPECT_GE(contrast(fragment.charFormat().foreground().color(), Color::cardFill()), 4.5);
            }
        }
        EXPECT_TRUE(sawCode);
        EXPECT_TRUE(sawLink);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    }
}

TEST(Cards, TheHeadersControlsStandApartFromItsSymbol) {
    application();
    auto* save = new QPushButton("Save");
    SettingsHeader header("General Settings", "gearshape", save);
    header.resize(600, header.sizeHint().height());
    header.show();
    QCoreApplication::processEvents();
    QLabel* symbol = nullptr;
    // The symbol is recognised as the label that carries a pixmap; the title label has none.
    for (QLabel* label : header.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            symbol = label;
    ASSERT_TRUE(symbol);
    // The control is expected to the left of the symbol. QRect::right() is the last pixel inside
    // the rectangle, so a right edge of 99 and a left edge of 107 differ by 8 with seven free
    // pixels between them.
    EXPECT_GE(symbol->geometry().left() - save->geometry().right(), 8);
}

TEST(CopyViews, ACodeBoxsSelectionCopiesWithItsIndentation) {
    application();
    const QString code = "<dict>\n    <key>SUFeedURL</key>\n        <string>x</string>\n</dict>";
    RecordingClipboard clipboard;
    ManualClock clock;
    CodeCopyBox box("Code", std::nullopt, code, clipboard, clock);
    box.show();
    auto* text = box.findChild<QTextEdit*>();
    ASSERT_TRUE(text);
    // Positions count the characters of the document, and the indentation is not among them: the
    // second line starts at 7 with "<", so 8 to 11 is "key". Copying puts the indentation back for
    // each line whose start is selected, which is why 2 to 10 yields four spaces more than the
    // eight characters it spans.
    const struct {
        int from;
        int to; // -1: the end
        QString copied;
    } cases[] = {
        {0, -1, code},
        // From the start of the second line: its indentation comes along.
        {int(QString("<dict>\n").size()), -1, code.mid(QString("<dict>\n").size())},
        // Across a line's start, which brings the indentation; from inside a line, none.
        {2, 10, "ict>\n    <ke"},
        {8, 11, "key"},
        // A whole line as a triple-click selects it: up to the start of the next one.
        {7, 28, "    <key>SUFeedURL</key>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied.toStdString());
        QTextCursor cursor(text->document());
        cursor.setPosition(c.from);
        if (c.to < 0)
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        else
            cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        // Emptied first, so that text left from the case before cannot pass for this one. The
        // editor's own copy goes to Qt's clipboard and not to the recording one.
        QGuiApplication::clipboard()->clear();
        text->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
}

// One box is laid out at two widths. At each, every block must stay one line, and the sideways
// scroll bar must have a range only when the document is wider than the viewport.
TEST(CopyViews, ACodeBoxNeverBreaksALineAndScrollsSidewaysWhenItIsWider) {
    application();
    const QString code = "<key>SUFeedURL</key>\n<string>https://appcast.tarvo.example/"
                         "00000000-0000-0000-0000-000000000000/appcast.xml</string>\n"
                         "<key>SUPublicEDKey</key>";
    RecordingClipboard clipboard;
    ManualClock clock;
    CodeCopyBox box("Code", std::nullopt, code, clipboard, clock);
    auto* text = box.findChild<QTextEdit*>();
    ASSERT_TRUE(text);
    // Narrower than the feed line, then wide enough for all of it.
    for (const int width : {260, 1400}) {
        SCOPED_TRACE(width);
        box.resize(width, box.heightForWidth(width));
        box.show();
        QCoreApplication::processEvents();
        // A second pass with the height the box asks for once it has been laid out at this width,
        // since the checks below compare the height left for the text.
        box.resize(width, box.sizeHint().height());
        QCoreApplication::processEvents();
        int lines = 0;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
            ++lines;
        }
        EXPECT_EQ(lines, 3);
        const bool wider = text->document()->size().width() > text->viewport()->width();
        // Makes sure that the two widths really cover both situations; otherwise the scroll bar
        // check could pass without ever seeing a bar.
        EXPECT_EQ(wider, width == 260);
        // The bar shows exactly when a line is wider, below every line rather than over the last.
        EXPECT_EQ(text->horizontalScrollBar()->maximum() > 0, wider);
        EXPECT_EQ(text->horizontalScrollBar()->value(), 0); // every line shown from its start
        // The document's height can be fractional, so it is rounded up before it is compared with
        // whole pixels.
        EXPECT_GE(text->viewport()->height(), std::ceil(text->document()->size().height()));
        EXPECT_EQ(text->document()->toPlainText(), code);
    }
    // The button copies the original code whatever the layout did with it.
    box.copySlot()->button()->click();
    EXPECT_EQ(clipboard.contents, std::vector<QString>{code});
}

// The label's text is shortened to fit, while displayedText() still reports the whole value. The
// tooltip exists only while something is cut off, so it has to follow each resize.
TEST(CopyViews, ALongValueIsCutWithAnEllipsisAndShowsWholeOnHover) {
    application();
    const QString url = "https://downloads.example.com/v1/apps/com.example.lumen/releases/latest/download";
    RecordingClipboard clipboard;
    ManualClock clock;
    TextCopyRow row(QString("Download Link"), url, false, clipboard, clock);
    auto* value = row.findChild<QLabel*>("value");
    ASSERT_TRUE(value);
    row.resize(260, row.sizeHint().height());
    row.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(value->text().endsWith(QChar(0x2026))) << value->text().toStdString();
    // An ellipsis alone is not enough: the shortened text must also fit the space inside the
    // label.
    EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->contentsRect().width());
    EXPECT_EQ(value->toolTip(), url);
    EXPECT_EQ(row.displayedText(), url);

    row.resize(1200, row.sizeHint().height()); // room enough: shown whole, nothing to hover for
    QCoreApplication::processEvents();
    EXPECT_EQ(value->text(), url);
    EXPECT_TRUE(value->toolTip().isEmpty());
}

TEST(AlertBox, ShowsTitlesMessagesAndButtonLabelsAsTyped) {
    application();
    QWidget window;
    window.show();
    // The texts hold what Qt might interpret: a tag and an entity that rich text would swallow,
    // and ampersands that a button label would turn into a keyboard mnemonic.
    const Confirmation asked{QMessageBox::Warning, "Delete \"Build & Deploy\"?",
                             "Build & Deploy \"prod\" <b>stays</b> &amp; goes.", "Delete & Forget"};
    QMessageBox* box = openConfirmation(asked, "question", &window, {});
    QCoreApplication::processEvents();
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), asked.message);
    auto* title = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(title);
    // The title is shown as rich text, so it has to be escaped. Reading it through a document
    // undoes the escapes and gives what the user sees.
    QTextDocument shown;
    shown.setHtml(title->text());
    EXPECT_EQ(shown.toPlainText(), asked.title);
    auto* confirm = box->findChild<QPushButton*>("confirm");
    ASSERT_TRUE(confirm);
    // The label reads as typed, and no letter of it became a keyboard mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(confirm->text()).isEmpty());
    // In a button label "&&" draws a single ampersand, so it is folded back before the comparison
    // with the typed action.
    EXPECT_EQ(QString(confirm->text()).replace("&&", "&"), asked.action);
    box->close();
}

TEST(AlertBox, APathKeptWholeOffersNoLineBreakInsideIt) {
    // keptWhole() puts word joiners (U+2060) into the path, invisible marks that forbid a line
    // break. The last path has a character made of two QChars, so stepping through it by QChar is
    // not the same as stepping by character.
    for (const QString& path : {QString("/usr/local/bin/tarvo"), QString("https://a-b.example/x_y.z?q=1"),
                                QString("/Users/\U0001F600/bin")}) {
        SCOPED_TRACE(path.toStdString());
        const QString kept = keptWhole(path);
        EXPECT_EQ(QString(kept).remove(QChar(0x2060)), path); // reads as it was
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, kept);
        int inside = 0;
        // Qt also reports the start and end of the text as boundaries, and those are allowed. Only
        // positions strictly between them count; each adds one to the sum.
        while (breaks.toNextBoundary() != -1)
            inside += breaks.position() > 0 && breaks.position() < kept.size();
        EXPECT_EQ(inside, 0);
    }
}

TEST(AlertBox, KeepsEveryAddressAndPathInItsMessageWhole) {
    application();
    // The second column is the stretch that has to stay together. It runs up to the next space, so
    // the comma after "~/bin/tarvo" belongs to it, while the slash in "and/or" does not make a
    // path.
    const struct {
        QString message;
        QString whole;
    } cases[] = {
        {"This updates your live appcast at https://cdn.example.com/feeds/appcast.xml that your users' "
         "updaters read.",
         "https://cdn.example.com/feeds/appcast.xml"},
        {"/usr/local/bin/tarvo already exists. Replace it?", "/usr/local/bin/tarvo"},
        {"Copied to ~/bin/tarvo, and/or left as it was.", "~/bin/tarvo,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The box has no parent, so the test owns it and must delete it.
        std::unique_ptr<QMessageBox> box(alertBox(QMessageBox::Question, "Title", c.message, nullptr));
        const QString shown = box->findChild<QLabel*>("qt_msgbox_informativelabel")->text();
        EXPECT_EQ(QString(shown).remove(QChar(0x2060)), c.message); // reads as typed
        const QString kept = keptWhole(c.whole);
        // Searches for the stretch with its marks in place, so start and length count the same
        // characters as the boundaries found in the label's text.
        const qsizetype start = shown.indexOf(kept);
        ASSERT_GE(start, 0);
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
        while (breaks.toNextBoundary() != -1)
            EXPECT_FALSE(breaks.position() > start && breaks.position() < start + kept.size())
                << "a break inside at " << breaks.position();
        // Ordinary words around a slash must get no joiner and may still wrap there.
        EXPECT_FALSE(shown.contains("and\u2060/"));
    }
}

TEST(AlertBox, ShowsItsTitleInTheBoxAndItsMessageAsAParagraph) {
    application();
    const QString message = "S3 upload failed: The request signature we calculated does not match the "
                            "signature you provided. Check your key and signing method.";
    std::unique_ptr<QMessageBox> box(ErrorAlert::makeBox(message, nullptr));
    box->show();
    QCoreApplication::processEvents();
    // The title is rich text with its own bold tag, while the message below is compared as plain,
    // unchanged text.
    EXPECT_EQ(box->text(), "<b>Error</b>"); // in the box, not only in a title bar
    EXPECT_EQ(box->informativeText(), message);
    auto* shown = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(shown);
    // A minimum width keeps the message in paragraph form; the height limit below follows from it.
    EXPECT_GE(shown->width(), alertMessageWidth);
    // About four lines, not a column of single words.
    EXPECT_LE(shown->height(), 6 * shown->fontMetrics().lineSpacing());
}

// An address is never cut at the box's edge: the box widens for it up to what the screen allows,
// and one wider than that wraps after a "/" of its path. A screen reader hears the message as
// typed, without the marks that hold the address together.
TEST(AlertBox, ShowsEveryAddressWholeAtAnyLengthAndReadsItAsTyped) {
    application();
    const QString feed = "https://appcast.tarvo.example/7c9e6679-7425-40de-944b-e07fc1f90ae7/appcast.xml";
    const QString path = "/Users/dana/Library/Developer/Xcode/Archives/2026-12-28/a-rather-long-folder-name-"
                         "for-this-archive/Lumen-1.2-release-candidate.xcarchive";
    // Guards the test data: this path has to be too long for one line, or the wrapping case would
    // test nothing.
    ASSERT_GE(path.size(), 120);
    const struct {
        QString message;
        QString address;
        bool oneLine; // short enough for the screen: the address is not broken at all
    } cases[] = {
        {"This updates your live appcast at " + feed + ". Your users' updaters read it.", feed, true},
        {"The archive " + path + " could not be read.", path, false},
        {"Short: /tmp/x", "/tmp/x", true},
    };
    QWidget window;
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The box is a child of the window but is deleted at the end of each round, before the
        // window, which then no longer lists it as a child.
        std::unique_ptr<QMessageBox> box(alertBox(QMessageBox::Warning, "Save?", c.message, &window));
        box->addButton("OK", QMessageBox::AcceptRole);
        box->show();
        QCoreApplication::processEvents();
        auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(label);
        EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
        // Two invisible marks are removed: the word joiner, which forbids a break, and the
        // zero-width space, which allows one. What is left has to be the typed message.
        EXPECT_EQ(QString(label->text()).remove(QChar(0x2060)).remove(QChar(0x200b)).toStdString(),
                  c.message.toStdString());
        // Laid out as the label lays it out: no line runs past its edge, none past its foot.
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        // Breaks only between words. A stretch that cannot be broken then sticks out past the
        // width, which the check on each line catches.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        const qreal width = label->contentsRect().width();
        qreal height = 0;
        bool wholeOnALine = false;
        layout.beginLayout();
        // createLine() returns an invalid line once all the text is placed, which ends the loop.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Half a pixel of tolerance for fractional text widths.
            EXPECT_LE(line.naturalTextWidth(), width + 0.5) << "line at " << line.textStart();
            height += line.height();
            const QString shown = label->text()
                                      .mid(line.textStart(), line.textLength())
                                      .remove(QChar(0x2060))
                                      .remove(QChar(0x200b));
            // True once a single line holds the complete address. For the long path this is not
            // demanded, since it may wrap.
            wholeOnALine = wholeOnALine || shown.contains(c.address);
        }
        layout.endLayout();
        EXPECT_LE(height, label->contentsRect().height() + 1);
        if (c.oneLine) {
            EXPECT_TRUE(wholeOnALine);
        }
        // Reads what a screen reader would get. A name taken straight from the label's text would
        // contain the invisible marks and fail here.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text(QAccessible::Name).toStdString(), c.message.toStdString());
        EXPECT_EQ(box->accessibleDescription().toStdString(), c.message.toStdString());
    }
}

// The focus shows on every fill a control can sit on: a button filled with the accent colour (or
// a colour near it), a symbol button inside a selected row (the accent's fill too), a switch
// that is on, and the window's dark background.
TEST(FocusRing, ShowsOnEveryFillItSitsOn) {
    // Puts each kind of control on the fill it may meet and expects the focus audit to find none
    // whose focus stays unseen. Object names are set so that an entry in the result can be traced
    // to its control.
    application();
    QWidget window;
    window.setObjectName("window");
    auto* layout = new QVBoxLayout(&window);
    const QColor accent = window.palette().color(QPalette::Highlight);
    for (const QColor& tint :
         {QColor(0x0a, 0x84, 0xff), accent, QColor(0x30, 0xd1, 0x58), QColor(Qt::white)}) {
        auto* button = new HeaderButton("Publish", tint);
        button->setObjectName("header-" + tint.name());
        layout->addWidget(button);
    }
    auto* selectedRow = new QWidget;
    selectedRow->setObjectName("selectedRow");
    // Without this flag Qt would not paint the row's own background, and the button would sit on
    // the window's fill instead of the accent.
    selectedRow->setAutoFillBackground(true);
    QPalette selected = selectedRow->palette();
    selected.setColor(QPalette::Window, accent);
    selectedRow->setPalette(selected);
    auto* rowLayout = new QHBoxLayout(selectedRow);
    rowLayout->addWidget(symbolButton("trash", "Delete key"));
    layout->addWidget(selectedRow);
    layout->addWidget(symbolButton("doc.on.doc", "Copy"));
    layout->addWidget(new HeaderHoverButton("questionmark.circle", "Help"));
    layout->addWidget(new HeaderHoverTextButton("Try Again"));
    auto* on = new Switch;
    // Switched on, since an unchecked switch would not show the fill this case is about.
    on->setChecked(true);
    layout->addWidget(on);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_THAT(gallery::unseenFocus(&window), testing::IsEmpty());
}

// A text with links is a Tab stop, and Return opens the link Tab brought the keyboard to; a text
// without one is no Tab stop.
TEST(MarkdownText, ItsLinksAreReachedByTabAndOpenedByReturn) {
    application();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    QLabel* plain = markdownText("No link here.");
    QLabel* linked = markdownText("Read the [guide](https://example.com/guide).");
    // The plain text stands between the field and the linked text. A single Tab that ends on the
    // linked one therefore shows that the plain text was passed over.
    layout->addWidget(before);
    layout->addWidget(plain);
    layout->addWidget(linked);
    window.show();
    // Keyboard focus only reaches widgets of the active window, so being visible is not enough
    // here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(plain->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(linked->focusPolicy() & Qt::TabFocus);
    QStringList opened;
    QObject::connect(linked, &QLabel::linkActivated, [&](const QString& link) { opened << link; });
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), linked);
    // Lets events queued by the change of focus run before Return is pressed, since the link has
    // to be the current one by then.
    QCoreApplication::processEvents();
    QTest::keyClick(linked, Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{"https://example.com/guide"});
}
