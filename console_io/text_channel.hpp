// TextChannel, the pending error number, and the operations on a channel that do not
// depend on what the channel is connected to: the value writers, the statement ends,
// number reading and line skipping.
#pragma once

#include <array>
#include <cstdint>

#include "console_view_state.hpp"
#include "line_text.hpp"
#include "signal_flags.hpp"

namespace console_io {

inline constexpr int channel_buffer_size = 128;
inline constexpr int file_name_capacity = 79;

enum class ChannelState : std::uint8_t { closed, reading, writing };
enum class ChannelDevice : std::uint8_t { file, keyboard, screen };

struct TextChannel {
    ChannelState state = ChannelState::closed;
    ChannelDevice device = ChannelDevice::file;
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
inline void write_text(TextChannel& channel, const LineText& text);
inline void write_char(TextChannel& channel, std::uint8_t byte);
// Shortest decimal form, "-" first when negative; -2147483648 is written in full.
inline void write_int(TextChannel& channel, std::int32_t value);

// Ends a write statement. On console_out the buffered bytes are shown and a pending break
// is acted on; on a file channel the bytes stay in the buffer.
inline void end_write(TextChannel& channel);
// Appends CR LF, then acts as end_write.
inline void write_line_end(TextChannel& channel);

// Moves past the rest of the current line and its line end (CR, or CR LF). A 0x1A before
// the CR, or the end of a file's data, ends the skip. On a channel that is not open for
// reading it stores 104.
void skip_line(TextChannel& channel);

// The writers run for every value a listing writes, so their common case is inline: a value
// that fits into the buffer without filling it is copied there directly; everything else (an
// error pending, a signal to attend, a wrong state, a full buffer) takes the checked path.
namespace detail {

void write_bytes(TextChannel& channel, const std::uint8_t* bytes, int count);
void end_write_checked(TextChannel& channel);

// The next byte of a channel open for reading, without taking it, fetching further bytes
// from the device when the buffer is used up. -1 when an error is pending or when a file's
// bytes have run out (the physical end, or a failed block read that stored its number).
int peek_byte(TextChannel& channel);

// Takes the byte that peek_byte has just given.
inline void take_byte(TextChannel& channel) { ++channel.position; }

// Whether count bytes may go straight into the buffer without filling it.
inline bool may_append_directly(const TextChannel& channel, int count) {
    return pending_io_error == 0 && host_event_pending == 0 && channel.state == ChannelState::writing &&
           channel.filled + count < channel_buffer_size;
}

inline void write_value(TextChannel& channel, const std::uint8_t* bytes, int count) {
    if (may_append_directly(channel, count)) {
        int filled = channel.filled;
        std::uint8_t* out = channel.buffer.data() + filled;
        for (int i = 0; i < count; ++i) out[i] = bytes[i];
        channel.filled = static_cast<std::uint8_t>(filled + count);
        return;
    }
    write_bytes(channel, bytes, count);
}

// "00" to "99": the two digits of every value below 100.
inline constexpr std::array<std::uint8_t, 200> two_digits = [] {
    std::array<std::uint8_t, 200> digits{};
    for (int v = 0; v < 100; ++v) {
        digits[static_cast<std::size_t>(2 * v)] = static_cast<std::uint8_t>('0' + v / 10);
        digits[static_cast<std::size_t>(2 * v + 1)] = static_cast<std::uint8_t>('0' + v % 10);
    }
    return digits;
}();

// The decimal form of any value, "-" first when negative, at the end of an 11-byte array:
// decimal_form gives the index of its first byte.
using DecimalForm = std::array<std::uint8_t, 11>;
inline int decimal_form(std::int32_t value, DecimalForm& digits) {
    // Digits come from the magnitude as an unsigned value, so -2^31 needs no special case.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    int start = static_cast<int>(digits.size());
    do {
        digits[static_cast<std::size_t>(--start)] = static_cast<std::uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[static_cast<std::size_t>(--start)] = '-';
    return start;
}

}  // namespace detail

inline void write_text(TextChannel& channel, const LineText& text) {
    detail::write_value(channel, text.bytes.data(), text.length);
}

inline void write_char(TextChannel& channel, std::uint8_t byte) { detail::write_value(channel, &byte, 1); }

inline void write_int(TextChannel& channel, std::int32_t value) {
    // One and two digits, what listings mostly write, come from a table. Both bytes of the
    // pair are stored and the second is dropped again for one digit, which the room allows.
    if (value >= 0 && value < 100) {
        const std::uint8_t* pair = detail::two_digits.data() + 2 * value;
        int leading_zero = value < 10;
        if (detail::may_append_directly(channel, 2)) {
            std::uint8_t* out = channel.buffer.data() + channel.filled;
            out[0] = pair[leading_zero];
            out[1] = pair[1];
            channel.filled = static_cast<std::uint8_t>(channel.filled + 2 - leading_zero);
        } else {
            detail::write_bytes(channel, pair + leading_zero, 2 - leading_zero);
        }
        return;
    }
    detail::DecimalForm digits;
    int start = detail::decimal_form(value, digits);
    detail::write_value(channel, digits.data() + start, static_cast<int>(digits.size()) - start);
}

inline void end_write(TextChannel& channel) {
    // On a file channel the statement end leaves the bytes where they are.
    if (channel.device == ChannelDevice::file) {
        if (detail::host_event_pending) detail::end_write_checked(channel);
        return;
    }
    if (pending_io_error == 0 && detail::host_event_pending == 0 && detail::break_pending == 0 &&
        channel.device == ChannelDevice::screen && detail::screen_output_may_wait)
        return;
    detail::end_write_checked(channel);
}

inline void write_line_end(TextChannel& channel) {
    constexpr std::uint8_t line_end[2] = {13, 10};
    detail::write_value(channel, line_end, 2);
    end_write(channel);
}

}  // namespace console_io
