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
    if (!hasValue(environment, "QT_QPA_PLATFORM") && !hasValue(environment, "DISPLAY") &&
        !hasValue(environment, "WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tarvo";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

} // namespace GuiSession

} // namespace tarvo
