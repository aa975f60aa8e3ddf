#include "Gallery.hpp"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace tarvo::gallery {

int render(const std::vector<Screen>& screens, const QString& folder) {
    QDir().mkpath(folder);
    int failures = 0;
    for (const Screen& screen : screens) {
        // Each screen sits on a window-coloured frame with a margin, as it would in a pane.
        auto frame = std::make_unique<QWidget>();
        frame->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(screen.make());
        layout->addStretch();
        frame->setFixedWidth(screen.width);
        frame->ensurePolished();
        frame->adjustSize();
        frame->resize(screen.width, screen.height > 0 ? screen.height : frame->sizeHint().height());
        frame->show();
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(screen.name + ".png");
        if (!frame->grab().save(path)) {
            std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return failures;
}

} // namespace tarvo::gallery
