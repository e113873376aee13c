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

// The screen model as it stands: console output that waits is not in it yet (update_view
// takes it in).
const ScreenModel& console_screen();

// Puts one byte on the screen through put_char.
void put_on_screen(std::uint8_t byte);
// Shows console_out's buffered bytes without acting on a break (the end does that itself).
void show_buffered_output();
// Before a wait for a key or a line: brings the terminal up to date with the screen model and
// waits until it has taken everything, so that it shows exactly the model. Returns early when
// a stop request or a break is pending, leaving it to be acted on.
void update_view();
// Before a call that may block (the open of a file): once the screen has been cleared, as
// update_view, but the wait for the terminal lasts only the view's patience.
void show_before_blocking();
// A file's bytes were read block by block: while that goes on, the view is brought up to date
// as while output flows.
void note_file_bytes_read(int count);
// At the end: as update_view. What an earlier update left untaken is given up where it is
// more than a little. `promptly` (the end of a stop request or a break), or once one is
// pending, the whole wait lasts at most 50 ms: what the terminal has not taken by then is lost.
void finish_view(bool promptly);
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
