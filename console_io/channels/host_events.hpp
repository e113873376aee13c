// Internal: what the signal handlers announced, acted on in the program's own thread. A stop
// request marks the run's end; a suspension, a return from a stop and a resize are the
// console's to follow. Also the waits for the terminal that attend to them while they wait.
#pragma once

#include "channels/run_end_mark.hpp"
#include "host/signal_flags.hpp"

namespace console_io::detail {

void attend_host_events_now();

// At every console and file operation and whenever a wait wakes: a stop request marks the
// run's end; a suspension, a continue or a resize is followed.
inline void attend_host_events() {
    if (host_event_pending) attend_host_events_now();
}

// Where a break is met (a statement end on console_out, a key taken by line entry, the close
// of console_out, a file's block or blocked call): a pending break marks the run's end.
inline void mark_pending_break() {
    if (break_pending) mark_run_end(RunEndMark::break_key);
}

// Before a wait for a key or a line: brings the terminal up to date with the screen model and
// waits until it has taken everything, so that it shows exactly the model. Returns early when
// a stop request or a break is pending, leaving it to be marked.
void update_view();
// Before a call that may block (the open of a file): once the screen has been cleared, as
// update_view, but the wait for the terminal lasts only the view's patience.
void update_view_before_blocking();

}  // namespace console_io::detail
