// Internal: console_out's bytes shown on the screen, and the view paced by the clock while
// output flows: every so many bytes, the type-ahead is looked at and the view brought up to
// date when its time has come. The device behind console_out.
#pragma once

#include <cstdint>

#include "channels/text_channel.hpp"

namespace console_io::detail {

// The device behind console_out. A statement end shows the buffered bytes when they may not
// wait, or when a break is pending, and then marks the break; a full buffer is shown, and
// marks a break only while every statement end empties the buffer: while output may wait
// across statements, a full buffer says nothing about where the statement stands, so the
// break waits for its end. console_out is never read.
const ChannelDevice& screen_device();

// Puts the channel's buffered bytes on the screen (through put_char, or, once output may
// wait, behind the waiting output), empties the buffer and paces the view. Never marks a
// break.
void show_buffered_output(TextChannel& channel);
// Puts one byte on the screen through put_char; before the first clear, sends it at once.
void put_on_screen(std::uint8_t byte);
// The close of console_out at the end: shows what is buffered, then marks a pending break.
void close_console_output();

}  // namespace console_io::detail
