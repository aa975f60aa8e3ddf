#pragma once

namespace tarvo {

/// Makes sure the process has a QGuiApplication, which drawing text into pictures needs. The
/// command-line program shows no windows, so unless QT_QPA_PLATFORM says otherwise it uses the
/// offscreen platform and needs no display. The application lives until the process ends.
void ensureGuiApplication();

} // namespace tarvo
