#pragma once

namespace tarvo {

struct StandardStreams;

/// The one check of a run's output, made as the run ends: standard output is flushed, and when
/// anything written to it was lost (a full disk, a closed pipe) standard error says so and the
/// run fails. A command never ends 0 with its output lost.
namespace OutputCheck {

/// `status` when the output was written; otherwise 1 (or `status` when it already tells a
/// failure), after the message on standard error.
int finish(StandardStreams& streams, int status);

} // namespace OutputCheck

} // namespace tarvo
