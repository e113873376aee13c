// One line of a list written to two channels at once, as the listings write theirs.
#pragma once

#include <cstdint>

#include "channels/text_channel.hpp"
#include "text/line_text.hpp"

namespace console_io {

// Writes entries[1..count] of a table indexed from 1 as one line to first and to second:
// every entry followed by the separator, first on one channel, then on the other, and after
// the last entry the line end on each. Does exactly what these statements do,
//     for every entry:
//         write_int(first, entry); write_text(first, separator); end_write(first); check_io();
//         write_int(second, entry); write_text(second, separator); end_write(second); check_io();
//     write_line_end(first); check_io(); write_line_end(second); check_io();
// bytes, screen and break included, except that the call returns after the statement that
// failed or marked the run's end, and the caller's check_io after the call stops the run.
// Mostly the whole line goes in in one step. `unchanged` says how many of the leading entries
// stand as they stood at the caller's last call with the same table (0 when it does not know):
// their bytes are not formed again. first and second are two different channels; count is at
// least 0.
void write_list_line(TextChannel& first, TextChannel& second, const std::int16_t* entries, int count, int unchanged,
                     const LineText& separator);

}  // namespace console_io
