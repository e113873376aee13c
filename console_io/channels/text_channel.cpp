#include "channels/text_channel.hpp"

#include <cstring>

#include "channels/channel_device.hpp"
#include "channels/decimal_form.hpp"
#include "channels/host_events.hpp"
#include "host/signal_flags.hpp"
#include "text/byte_codes.hpp"

namespace console_io {

std::uint16_t pending_io_error = 0;
TextChannel console_in;
TextChannel console_out;

namespace detail {

RunEndMark run_end_mark = RunEndMark::none;

void start_run_state() {
    pending_io_error = 0;
    run_end_mark = RunEndMark::none;
    clear_signal_flags();
}

}  // namespace detail

namespace {

using detail::cr;
using detail::error_not_open_for_reading;
using detail::error_not_open_for_writing;
using detail::lf;
using detail::sub;

// True when a write may go ahead; stores 105 on a channel not open for writing.
bool may_write(TextChannel& channel) {
    detail::attend_host_events();
    if (detail::operations_halted()) return false;
    if (channel.state != ChannelState::writing) {
        pending_io_error = error_not_open_for_writing;
        return false;
    }
    return true;
}

// Appends bytes; a buffer that becomes full is passed on at once, also inside a value.
void append(TextChannel& channel, const std::uint8_t* bytes, int count) {
    while (count > 0 && !detail::operations_halted()) {
        int room = channel_buffer_size - channel.filled;
        int part = count < room ? count : room;
        std::memcpy(channel.buffer.data() + channel.filled, bytes, static_cast<std::size_t>(part));
        channel.filled = static_cast<std::uint8_t>(channel.filled + part);
        bytes += part;
        count -= part;
        if (channel.filled == channel_buffer_size) channel.device->take_full_buffer(channel);
    }
}

void write_value(TextChannel& channel, const std::uint8_t* bytes, int count) {
    if (may_write(channel)) append(channel, bytes, count);
}

}  // namespace

void write_text(TextChannel& channel, const LineText& text) { write_value(channel, text.bytes.data(), text.length); }

void write_char(TextChannel& channel, std::uint8_t byte) { write_value(channel, &byte, 1); }

void write_int(TextChannel& channel, std::int32_t value) {
    detail::DecimalForm digits;
    const int start = detail::decimal_form(value, digits);
    write_value(channel, digits.data() + start, static_cast<int>(digits.size()) - start);
}

void end_write(TextChannel& channel) {
    detail::attend_host_events();
    if (detail::operations_halted() || channel.state != ChannelState::writing) return;
    channel.device->end_statement(channel);
}

void write_line_end(TextChannel& channel) {
    constexpr std::uint8_t line_end[2] = {cr, lf};
    write_value(channel, line_end, 2);
    end_write(channel);
}

namespace detail {

int peek_byte(TextChannel& channel) {
    if (operations_halted()) return -1;
    if (channel.position < channel.filled) return channel.buffer[channel.position];
    channel.device->refill(channel);
    if (operations_halted() || channel.position >= channel.filled) return -1;
    return channel.buffer[channel.position];
}

}  // namespace detail

void skip_line(TextChannel& channel) {
    detail::attend_host_events();
    if (detail::operations_halted()) return;
    if (channel.state != ChannelState::reading) {
        pending_io_error = error_not_open_for_reading;
        return;
    }
    for (;;) {
        int byte = detail::peek_byte(channel);
        if (byte < 0 || byte == sub) return;
        detail::take_byte(channel);
        if (byte == cr) break;
    }
    if (detail::peek_byte(channel) == lf) detail::take_byte(channel);
}

}  // namespace console_io
