/*
 * Holds the helpers the settings sheets share, in two groups. The runners take a piece of blocking
 * work and a completion, and differ in what happens to the completion once the starter is gone or
 * the application quits. The others wire error alerts and build sheet parts: makeSheet() sets up
 * the frame and header, and addScrollColumn() can fill the space under it.
 */
#include "Settings/SheetSupport.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"
#include "TarvoUI/Support/Symbols.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <QToolButton>

namespace tarvo {

// `runner` is captured by reference and must outlive the returned function. The bool is a
// placeholder result, since the work itself returns nothing; the completion ignores it.
BlockingRunner blockingRunner(TaskRunner& runner) {
    return [&runner](std::function<void()> work, std::function<void()> done) {
        runner.run<bool>(
            [work = std::move(work)] {
                work();
                return true;
            },
            [done = std::move(done)](bool) { done(); });
    };
}

void clearOnClose(ErrorAlert* alert, std::function<bool()> hasError, std::function<void()> clear) {
    QObject::connect(alert, &ErrorAlert::changed, alert,
                     [alert, hasError = std::move(hasError), clear = std::move(clear)] {
                         // The signal also has to be ignored while the alert is open, or the error
                         // would be cleared as soon as it is shown.
                         if (!alert->isPresented() && hasError())
                             clear();
                     });
}

void presentIfNew(ErrorAlert* alert, const std::exception_ptr& error) {
    // An error that arrives while the alert is open is not queued here; the first one stays on
    // show.
    if (error && !alert->isPresented())
        alert->present(error);
}

BlockingRunner detachedRunner() {
    return [](std::function<void()> work, std::function<void()> done) {
        // Once quitting has begun, the work is not started and `done` is never called.
        if (FinishBeforeQuit::quitting())
            return;
        QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)] {
            SettingsLockWait::tellDuring(work);
            // This line runs on a pool thread. Queuing on the application object moves `done` to
            // that object's thread, and no widget's closing can cancel it.
            QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
        });
    };
}

BlockingRunner finishingRunner() {
    return [](std::function<void()> work, std::function<void()> done) {
        FinishBeforeQuit::run(std::move(work), std::move(done));
    };
}

// The caller fills the returned header row and adds the body to sheet.layout(), where it lands
// below the divider.
QHBoxLayout* makeSheet(QDialog& sheet, int width, int height) {
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setFixedSize(width, height);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
    sheet.setPalette(palette);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget(&sheet);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(34, 16, 34, 16);
    layout->addWidget(header);
    layout->addWidget(new CrackDivider(&sheet));
    return row;
}

QToolButton* sheetCloseButton(QWidget* sheet, std::function<void()> close) {
    QToolButton* button = symbolButton("xmark", "Close", sheet);
    button->setObjectName("close");
    QObject::connect(button, &QToolButton::clicked, sheet, std::move(close));
    return button;
}

QWidget* fullWidthBox(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    titledCard(box, title, std::nullopt)->column()->addWidget(content);
    return box;
}

QLabel* sheetTitle(const QString& text, QWidget* parent) {
    QLabel* title = typedLabel(text, parent);
    QFont font = title->font();
    // Scales the label's own size, so 10 points become 14. The font must be sized in points, as
    // pointSizeF() gives -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

QVBoxLayout* addScrollColumn(QVBoxLayout* parent, QWidget* owner) {
    auto* scroll = new QScrollArea(owner);
    // Tab goes straight to the controls inside, which it scrolls into view: the area itself
    // would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(24);
    column->setContentsMargins(24, 24, 24, 24);
    // Qt wants the body's layout in place before setWidget(). Widgets added to the column later
    // still show, because the area resizes its body.
    scroll->setWidget(body);
    parent->addWidget(scroll, 1);
    return column;
}

} // namespace tarvo
