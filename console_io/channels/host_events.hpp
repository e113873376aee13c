// Internal: what the signal handlers announced, acted on in the program's own thread. A stop
// request marks the run's end; a suspension, a return from a stop and a resize are the
// console's to follow. Also what a file's operations ask of the console: the terminal brought
// up to date before a call that may block, and the view paced while a file is read. The console
// (console/console_events.cpp) does these; the channels know only these calls.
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

// Before a call that may block (the open of a file): once the screen has been cleared, the
// terminal is brought up to date with the screen model, waiting for it only as long as the
// view's patience.
void update_view_before_blocking();
// A file's bytes were read block by block: while that goes on, the view is brought up to date
// as while output flows.
void note_file_bytes_read(int count);

}  // namespace console_io::detail
