// Internal: the console behind console_in and console_out: the screen model, its terminal
// view and the host terminal they use.
#pragma once

#include <cstdint>

#include "host_terminal.hpp"
#include "screen_model.hpp"
#include "text_channel.hpp"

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

// Keyboard: fills console_in's buffer with one typed line and its CR LF (the line editor).
void read_typed_line_into(TextChannel& channel);

// Screen, at the end of a write statement: shows the buffered bytes through put_char,
// empties the buffer, then check_break.
void show_console_output(TextChannel& channel);
// Screen, when the buffer has become full: shows the bytes. The break is acted on here only
// while every statement end empties the buffer; while output may wait across statements, a
// full buffer says nothing about where the statement stands, so the break waits for its end.
void show_full_console_output(TextChannel& channel);

}  // namespace console_io::detail
