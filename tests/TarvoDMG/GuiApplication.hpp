#pragma once

#include <QGuiApplication>

namespace tarvo::test {

/// Drawing text needs a QGuiApplication; tests have no screen, so it uses the offscreen platform.
inline void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "TarvoDMGTests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication application(argc, argv);
    }
}

} // namespace tarvo::test
