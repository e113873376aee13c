// Internal: the one-step way of write_list_line, for the statements of a list line that
// would only append bytes to the two buffers.
#pragma once

#include <cstdint>

#include "channels/text_channel.hpp"
#include "text/line_text.hpp"

namespace console_io::detail {

// The most entries of a line that append_entries_directly takes.
inline constexpr int direct_entries_limit = 64;

// The line is entries[1..last] of a table indexed from 1. Its statements are numbered: those
// of entry j (1 to last)
//     write_int(first, entry); write_text(first, separator); end_write(first); check_io();
//     write_int(second, entry); write_text(second, separator); end_write(second); check_io();
// and, as last + 1, those of the line end
//     write_line_end(first); check_io(); write_line_end(second); check_io();
// The statements before `from` have been carried out. From `from` on, as far as they go in,
// does what the statements would do, in the case where they just append bytes, or pass a
// full buffer on in a way that cannot end the run: no error pending, no signal to attend, no
// break pending, the run not marked as ending, each channel open for writing and either a file or console_out while its
// bytes may wait. Bytes that fill a buffer go in here only when first is console_out and
// second a regular file holding as many bytes, so that both fill at the same byte: the
// screen's full buffer is shown, then the file's block written, as the statements of the
// entry that filled them would. In any other case the statement that would fill a buffer is
// left to the caller. A signal or break that comes while a full block is passed on leaves the
// line end to its statements, which attend to it; one that comes while the line is formed is
// attended to at the next statement, as if it came after the line. Nothing goes in for a separator longer than two
// bytes or a line of more than direct_entries_limit entries. `unchanged`: how many leading entries stand as in the line
// of the caller's last call from the same table (0 when it does not know); the bytes formed for them are taken again.
// Gives the statement the caller carries out next, or last + 2 when none is left: the whole
// line is written, or the file's block failed and its error is pending, the screen holding
// the rest of the entry, or line end, that filled it (where the file's check stops the run).
// first and second are two different channels.
int append_entries_directly(TextChannel& first, TextChannel& second, const std::int16_t* entries, int from, int last,
                            int unchanged, const LineText& separator);
// append_entries_directly from the line's first entry on.
int append_line_directly(TextChannel& first, TextChannel& second, const std::int16_t* entries, int last, int unchanged,
                         const LineText& separator);

}  // namespace console_io::detail
