/*
 * Creates the toolkit's application object on first need, choosing its platform beforehand.
 */
#include "TarvoCLI/Support/GuiApplication.hpp"

#include <QGuiApplication>

#include <cstdlib>

namespace tarvo {

void ensureGuiApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because QGuiApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "tarvo";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

} // namespace tarvo
