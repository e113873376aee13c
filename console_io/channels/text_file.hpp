// Text files opened by name on a TextChannel: 128-byte blocks, the line rules of data
// files, and the error numbers of failed file operations.
#pragma once

#include "channels/text_channel.hpp"
#include "text/line_text.hpp"

namespace console_io {

// Opens an existing file for reading only. A channel that is open is closed first. A failed
// open leaves the channel closed and stores its error number (2 for a missing file). Carried
// out even while an error is pending (only a failure of its own changes the number), but not
// once the run is ending.
void open_read(TextChannel& channel, const LineText& name);

// Creates the file as an ordinary file, or cuts an existing one to length 0 at once, and
// opens it for writing. Otherwise as open_read.
void open_write(TextChannel& channel, const LineText& name);

// True when the data has ended: no byte is left, or the next byte is 0x1A. Consumes nothing;
// may read the next block. True while an error is pending; stores 104 when not reading.
bool at_end(TextChannel& channel);

// The bytes from the current position up to, not including, the next CR or 0x1A, at most
// greatest_length (1 to 255) of them. Never passes a line end.
LineText read_text(TextChannel& channel, int greatest_length);

// Writes the bytes still buffered (when writing), then releases the file; the channel is
// closed afterwards even when that write failed. Stores 103 on a closed channel. Carried out
// even while an error is pending, but not once the run is ending: the buffered bytes are
// never written then.
void close_text(TextChannel& channel);

// The blocks behind a file channel's buffer, for the channel layer.
namespace detail {

// Whether the channel was opened on a file (open or closed since).
bool is_file_channel(const TextChannel& channel);

// Reads the next block of up to 128 bytes into the buffer and starts it at position 0. A
// read that yields no byte sets physical_end; a failed read stores its error number.
void read_file_block(TextChannel& channel);

// Writes the buffered bytes as one block and empties the buffer. A block the file system
// takes only in part stores 101; a failed write stores its error number.
void write_file_block(TextChannel& channel);

}  // namespace detail

}  // namespace console_io
