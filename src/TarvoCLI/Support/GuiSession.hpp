#pragma once

#include "Platform/Process.hpp"

namespace tarvo {

/// Drawing a disk image's background needs the toolkit's application object. The command-line
/// program makes one only when it is about to draw, on the offscreen platform unless
/// QT_QPA_PLATFORM names another, so that runs over SSH and in CI work alike.
namespace GuiSession {

/// Creates the process's application object once; later calls do nothing.
void ensureStarted(const Environment& environment);

} // namespace GuiSession

} // namespace tarvo
