#include "TarvoCLI/Support/GuiSession.hpp"

#include "Platform/TemporaryDirectory.hpp"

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
    // Without a runtime folder (CI containers, cron, su) the toolkit warns on standard error and
    // makes one of its own under TMPDIR that outlives the run. It looks for it only while it
    // starts, so a private folder that goes with the process's temporary folder serves, named
    // for that moment only: lock files look for the user's real runtime folder in the same
    // variable afterwards.
    bool lendsRuntimeFolder = false;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        try {
            auto folder = TemporaryDirectory::createFolder("qt-runtime");
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
            lendsRuntimeFolder = true;
        } catch (const std::filesystem::filesystem_error&) {
            // Then the toolkit's warning is the worst of it.
        }
    }
    static int argc = 1;
    static char name[] = "tarvo";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    if (lendsRuntimeFolder)
        qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace GuiSession

} // namespace tarvo
