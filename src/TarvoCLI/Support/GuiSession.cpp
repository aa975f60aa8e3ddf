#include "TarvoCLI/Support/GuiSession.hpp"

#include <QGuiApplication>

namespace tarvo {

namespace GuiSession {

namespace {

bool hasValue(const Environment& environment, const char* name) {
    auto found = environment.find(name);
    return found != environment.end() && !found->second.empty();
}

} // namespace

void ensureStarted(const Environment& environment) {
    if (QGuiApplication::instance() != nullptr)
        return;
    // Only pictures are drawn, never a window: the offscreen platform serves, and unlike a
    // display connection it cannot fail (a stale DISPLAY over SSH would end the process).
    if (!hasValue(environment, "QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tarvo";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

} // namespace GuiSession

} // namespace tarvo
