#pragma once

class QApplication;

namespace tarvo {

/// The application's windows use the dark appearance whatever the desktop's theme: the Fusion
/// style with a dark palette and DejaVu Sans, so every machine draws the same screens.
void applyDarkAppearance(QApplication& application);

} // namespace tarvo
