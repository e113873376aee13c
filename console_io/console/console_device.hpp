// Internal: the console behind console_in and console_out: the screen model, its terminal
// view and the host terminal they use, wired together by attach_console.
#pragma once

#include "host/host_terminal.hpp"
#include "host/posix_terminal.hpp"
#include "host/terminal_charset.hpp"
#include "screen/screen_model.hpp"

namespace console_io::detail {

// Begins a run (start_run_state) with a new console on a terminal of the given size and
// charset, and opens console_in and console_out with empty buffers. Used by tests with a
// scripted terminal.
void attach_console(HostTerminal& host, int width, int height, const TerminalCharset& charset);
// The same on the controlling terminal, opened, of its size: the console keeps it from then on
// and closes it when it is detached. Used by start_program.
void attach_console(const PosixTerminal& opened, const TerminalCharset& charset);
// Closes both console channels, and the controlling terminal when the console keeps it (its
// settings and signal dispositions put back); the console is gone.
void detach_console();

// The screen model as it stands: console output that waits is not in it yet (update_view
// takes it in).
const ScreenModel& console_screen();

}  // namespace console_io::detail
