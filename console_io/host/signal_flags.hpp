// Internal: the flags that signal handlers set. A handler stores into these and writes one
// byte to the wake-up pipe; everything else happens in the program's own thread.
#pragma once

#include <csignal>

namespace console_io::detail {

// The break key (Ctrl-C, SIGINT) was pressed; cleared when it is acted on.
extern volatile std::sig_atomic_t break_pending;
// The operating system asked the program to stop (SIGTERM, SIGHUP, the terminal gone).
extern volatile std::sig_atomic_t stop_requested;
// SIGTSTP arrived: the program should restore the terminal and stop.
extern volatile std::sig_atomic_t suspend_requested;
// The program was continued after a stop: its terminal mode and the screen need restoring.
extern volatile std::sig_atomic_t continued;
// The terminal window changed its size: the screen needs redrawing.
extern volatile std::sig_atomic_t resized;
// Set with each of the four above, so that the common case is one test.
extern volatile std::sig_atomic_t host_event_pending;

// Clears all six, before the handlers are installed for a run.
void clear_signal_flags();

}  // namespace console_io::detail
