#pragma once

// Handing the keyboard to a window of the program.

class QWidget;

namespace tarvo {

/// Raises `window` and gives it the keyboard now. On X11 without a window manager, Qt's own
/// request carries the time of the last event the program saw and loses to a focus change made
/// since (by another client, or a click the program was not told of); the request is then made
/// for the current time as well.
void giveKeyboardTo(QWidget& window);

} // namespace tarvo
