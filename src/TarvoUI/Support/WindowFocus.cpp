/*
 * Raises a window and asks for the keyboard, first through Qt and then, on X11, from the server
 * directly.
 */
#include "TarvoUI/Support/WindowFocus.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace tarvo {

void giveKeyboardTo(QWidget& window) {
    window.raise();
    window.activateWindow();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.windowHandle())
        return;
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT,
                        static_cast<xcb_window_t>(window.windowHandle()->winId()), XCB_CURRENT_TIME);
    // xcb buffers requests; without the flush this one could wait there.
    xcb_flush(x11->connection());
}

} // namespace tarvo
