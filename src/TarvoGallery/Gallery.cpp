#include "Gallery.hpp"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace tarvo::gallery {

namespace {

bool hasFixedSize(const QWidget& widget) { return widget.minimumSize() == widget.maximumSize(); }

/// Lays `widget` out the way the screen asks for and returns the widget to draw: a window, page,
/// sheet or alert alone at its own size, a part of a pane on a window-coloured frame.
std::unique_ptr<QWidget> arrange(const Screen& screen, QWidget* widget) {
    const bool dialog = qobject_cast<QDialog*>(widget) != nullptr;
    if (dialog || screen.height > 0) {
        std::unique_ptr<QWidget> alone(widget);
        alone->ensurePolished();
        // A sheet keeps the size it fixed for itself; an alert sizes itself as it is shown.
        if (!hasFixedSize(*alone) && !dialog)
            alone->resize(screen.width, screen.height);
        return alone;
    }
    auto frame = std::make_unique<QWidget>();
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(widget);
    layout->addStretch();
    frame->setFixedWidth(screen.width);
    frame->ensurePolished();
    frame->adjustSize();
    frame->resize(screen.width, frame->sizeHint().height());
    return frame;
}

/// Lets the work the screen started on the pool deliver its results until `ready` holds, for at
/// most half a minute; returns whether it holds.
bool settled(const std::function<bool(QWidget*)>& ready, QWidget* shown) {
    QElapsedTimer timer;
    timer.start();
    while (!ready(shown) && timer.elapsed() < 30000) {
        QThreadPool::globalInstance()->waitForDone(20);
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ready(shown);
}

} // namespace

int visit(const std::vector<Screen>& screens, const std::function<bool(const Screen&, QWidget*)>& look) {
    int failures = 0;
    for (const Screen& screen : screens) {
        std::unique_ptr<QWidget> shown = arrange(screen, screen.make());
        shown->show();
        QApplication::processEvents();
        if (screen.ready && !settled(screen.ready, shown.get())) {
            std::fprintf(stderr, "%s never reached the state it is named for\n", qPrintable(screen.name));
            ++failures;
            continue;
        }
        if (screen.afterShown)
            screen.afterShown(shown.get());
        QApplication::processEvents();
        if (!look(screen, shown.get()))
            ++failures;
    }
    return failures;
}

int render(const std::vector<Screen>& screens, const QString& folder) {
    QDir().mkpath(folder);
    return visit(screens, [&folder](const Screen& screen, QWidget* shown) {
        const QString path = QDir(folder).filePath(screen.name + ".png");
        if (!shown->grab().save(path)) {
            std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    });
}

} // namespace tarvo::gallery
