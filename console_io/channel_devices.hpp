// Internal: what the channel layer asks of the device behind a channel, and the byte access
// that reading operations share. Not for the programs.
#pragma once

#include "signal_flags.hpp"
#include "text_channel.hpp"

namespace console_io::detail {

// The next byte of a channel open for reading, without taking it, fetching further bytes
// from the device when the buffer is used up. -1 when an error is pending or when a file's
// bytes have run out (the physical end, or a failed block read that stored its number).
int peek_byte(TextChannel& channel);

// Takes the byte that peek_byte has just given.
inline void take_byte(TextChannel& channel) { ++channel.position; }

// Keyboard: fills console_in's buffer with one typed line and its CR LF (the line editor).
void read_typed_line_into(TextChannel& channel);

// File: reads the next block of up to 128 bytes into the buffer and starts it at position
// 0. A read that yields no byte sets physical_end; a failed read stores its error number.
void read_file_block(TextChannel& channel);

// Screen, at the end of a write statement: shows the buffered bytes through put_char,
// empties the buffer, then check_break.
void show_console_output(TextChannel& channel);
// Screen, when the buffer has become full: shows the bytes. The break is acted on here only
// while every statement end empties the buffer; while output may wait across statements, a
// full buffer says nothing about where the statement stands, so the break waits for its end.
void show_full_console_output(TextChannel& channel);

// File: writes the buffered bytes as one block and empties the buffer. A block the file
// system takes only in part stores 101; a failed write stores its error number. A block that
// was written ahead and failed (failed_block_ahead) is not written again: its number is stored.
void write_file_block(TextChannel& channel);

// Acts on a stop request, a suspension or a resize that a signal has announced. A stop
// request ends the run here with 255.
void attend_host_events();
// Called at every channel operation, so the common case is one load of a flag.
inline void attend_signals() {
    if (host_event_pending) attend_host_events();
}

}  // namespace console_io::detail
