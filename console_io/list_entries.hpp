// A faster way through the write statements of a list line that goes to two channels at
// once, as the listings write theirs: every entry followed by its separator, first on one
// channel, then on the other, and after the last entry the line end on each.
#pragma once

#include <cstdint>

#include "line_text.hpp"
#include "text_channel.hpp"

namespace console_io {

// The most entries of a line that append_entries_directly takes.
inline constexpr int direct_entries_limit = 64;

// How far append_entries_directly got. Two ints, which go back in one register as they are
// (a bool beside an int leaves padding that every return masks).
struct EntriesAppended {
    int next;        // the first entry that did not go in (last + 1 when all did)
    int line_ended;  // 1: all went in, and the line end behind them too; else 0
};

// The line is entries[1..last] of a table indexed from 1; entries[1..from-1] have been
// written. For entries[from..last], from the first on, as far as they go in, does what their
// statements
//     write_int(first, entry); write_text(first, separator); end_write(first); check_io();
//     write_int(second, entry); write_text(second, separator); end_write(second); check_io();
// would do, and, once all have gone in, what the line end's would do:
//     write_line_end(first); check_io(); write_line_end(second); check_io();
// It does so only in the case where those statements just append bytes, or pass a full
// buffer on in a way that cannot end the run: no error pending, no signal to attend, no break
// pending, each channel open for writing and either a file or console_out while its bytes may
// wait. Bytes that fill a buffer go in here only when first is console_out and second a
// regular file holding as many bytes, so that both fill at the same byte: the file's block is written, then
// the screen's full buffer shown. A block that fails leaves the entry, or line end, that filled
// it to its statements, with the file keeping the error for the statement that fills its
// buffer again, so that the same check stops the run with the same screen and file. In any
// other case the entry that would fill a buffer is left to the statements. A signal or break
// that comes during the line leaves the line end to its statements, which attend to it.
// The caller writes the entry at `next`, or the line end, by its statements. Nothing goes in
// for a separator longer than two bytes or a line of more than direct_entries_limit entries.
// first and second are two different channels.
EntriesAppended append_entries_directly(TextChannel& first, TextChannel& second, const std::int16_t* entries, int from,
                                        int last, const LineText& separator);

}  // namespace console_io
