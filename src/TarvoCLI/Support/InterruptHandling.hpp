#pragma once

namespace tarvo {

/// Makes SIGINT, SIGTERM and SIGHUP end the program cleanly for the rest of its life. The first
/// signal only asks the run to end (interruptCleanup::requestInterruption) and kills the process
/// groups of running children: transfers stop, no new step starts, and the run takes its failure
/// path, which deletes what it created and removes its temporary files; finishInterruptedRun()
/// then ends the program. A second signal, for a clean-up that hangs, ends the program at once:
/// the note of the step under way (interruptCleanup::ForcedExitNote) goes to standard error, the
/// private temporary folder (with any key file in it) is removed, the terminal gets back the
/// settings it had when this was called, and the program ends by that signal. Either way the
/// caller sees the usual status (130 for Ctrl-C in a shell). Other handlers installed later (a
/// password prompt's) run first and pass the signal on. Blocking reads are not restarted, so a
/// prompt that waits for an answer sees the signal too.
void installInterruptHandling();

/// When a signal asked the run to end: removes the private temporary folder, restores the
/// terminal and ends the program by that signal. Otherwise returns. For the end of main().
void finishInterruptedRun();

} // namespace tarvo
