// Internal: the console behind console_in and console_out: the screen model, its terminal
// view and the host terminal they use.
#pragma once

#include <cstdint>

#include "host_terminal.hpp"
#include "screen_model.hpp"

namespace console_io::detail {

// Connects the console to a terminal of the given size and opens console_in and console_out
// with empty buffers. Used by start_program, and by tests with a scripted terminal.
void attach_console(HostTerminal& host, int width, int height);
// Closes both console channels and lets go of the terminal.
void detach_console();

// The screen model, for the run frame and for tests.
ScreenModel& console_screen();

// Puts one byte on the screen through put_char.
void put_on_screen(std::uint8_t byte);
// Shows console_out's buffered bytes without acting on a break (the end does that itself).
void show_buffered_output();
// Brings the terminal up to date with the screen model.
void update_view();
// Throws away the keystrokes waiting in the type-ahead.
void discard_type_ahead();
// Acts on a resize or a return from a stop that a signal announced.
void attend_console_events();

}  // namespace console_io::detail
