#pragma once

namespace tarvo {

/// Makes SIGINT, SIGTERM and SIGHUP end the program cleanly for the rest of its life: the
/// process groups of running children are killed, the private temporary folder (with any key
/// file in it) is removed, the terminal gets back the settings it had when this was called, and
/// the program then ends by the same signal, so its caller sees the usual status (130 for
/// Ctrl-C in a shell). Other handlers installed later (a password prompt's) run first and pass
/// the signal on.
void installInterruptHandling();

} // namespace tarvo
