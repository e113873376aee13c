// TextChannel, the pending error number, and the operations on a channel that do not
// depend on what the channel is connected to: the value writers, the statement ends,
// number reading and line skipping.
#pragma once

#include <array>
#include <cstdint>

#include "channels/run_end_mark.hpp"
#include "text/line_text.hpp"

namespace console_io {

inline constexpr int channel_buffer_size = 128;
inline constexpr int file_name_capacity = 79;

enum class ChannelState : std::uint8_t { closed, reading, writing };

// What the channel's bytes go to or come from (internal: channel_device.hpp).
class ChannelDevice;

struct TextChannel {
    ChannelState state = ChannelState::closed;
    // Set when the channel is opened: a file, the screen or the keyboard.
    const ChannelDevice* device = nullptr;
    int fd = -1;
    // Reading: buffer[position..filled) are the bytes not yet taken.
    // Writing: buffer[0..filled) are the bytes not yet passed on, never 128 between calls.
    std::array<std::uint8_t, channel_buffer_size> buffer{};
    std::uint8_t position = 0;
    std::uint8_t filled = 0;
    // A file read found no further byte: the physical end of the file.
    bool physical_end = false;
    // A regular file: a block write there waits for no other process, so that no signal cuts
    // it short and no stop or break acts inside it.
    bool regular_file = false;
    // The file name as the program passed it, cut to 79 bytes, NUL-terminated.
    std::uint8_t name_length = 0;
    std::array<char, file_name_capacity + 1> name{};
};

// The one pending input/output error number of the program; 0 when none. While it is not
// 0 every read and write does nothing (reads give 0 or an empty text).
extern std::uint16_t pending_io_error;

// The console channels, opened by start_program and closed by the end of the run.
extern TextChannel console_in;
extern TextChannel console_out;

// Value writers: append the value's bytes and nothing around them. On a channel that is not
// open for writing they store 105.
void write_text(TextChannel& channel, const LineText& text);
void write_char(TextChannel& channel, std::uint8_t byte);
// Shortest decimal form, "-" first when negative; -2147483648 is written in full.
void write_int(TextChannel& channel, std::int32_t value);

// Ends a write statement. On console_out the buffered bytes are shown and a pending break
// marks the run's end; on a file channel the bytes stay in the buffer.
void end_write(TextChannel& channel);
// Appends CR LF, then acts as end_write.
void write_line_end(TextChannel& channel);

// Moves past the rest of the current line and its line end (CR, or CR LF). A 0x1A before
// the CR, or the end of a file's data, ends the skip. On a channel that is not open for
// reading it stores 104.
void skip_line(TextChannel& channel);

// The byte access of reading, for the channel layer.
namespace detail {

// A run begins: no error number pending, the run not marked as ending, and no signal's news
// waiting.
void start_run_state();

// Whether console_out's bytes may wait in its buffer after end_write: from the first
// clear_screen on, when the console takes them into its screen model before anything reads or
// changes it. Defined by the console.
bool console_output_may_wait();

// Whether operations do nothing: an error number is pending, or the run is ending.
inline bool operations_halted() { return pending_io_error != 0 || run_ending(); }

// The next byte of a channel open for reading, without taking it, fetching further bytes
// from the device when the buffer is used up. -1 when operations are halted or when a file's
// bytes have run out (the physical end, or a failed block read that stored its number).
int peek_byte(TextChannel& channel);

// Takes the byte that peek_byte has just given.
inline void take_byte(TextChannel& channel) { ++channel.position; }

}  // namespace detail

}  // namespace console_io
