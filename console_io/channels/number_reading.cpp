#include "channels/number_reading.hpp"

#include <cstdint>

#include "channels/host_events.hpp"
#include "channels/number_token.hpp"
#include "text/byte_codes.hpp"

namespace console_io {

using detail::error_invalid_number;
using detail::error_not_open_for_reading;
using detail::sub;

std::int32_t read_int(TextChannel& channel) {
    detail::attend_host_events();
    if (detail::operations_halted()) return 0;
    if (channel.state != ChannelState::reading) {
        pending_io_error = error_not_open_for_reading;
        return 0;
    }
    int byte = detail::peek_byte(channel);
    while (byte >= 0 && byte <= 32 && byte != sub) {
        detail::take_byte(channel);
        byte = detail::peek_byte(channel);
    }
    std::uint8_t token[number_token_capacity];
    int length = 0;
    while (byte > 32 && length < number_token_capacity) {
        token[length++] = static_cast<std::uint8_t>(byte);
        detail::take_byte(channel);
        if (length < number_token_capacity) byte = detail::peek_byte(channel);
    }
    if (length == 0) return 0;
    auto value = number_token_value(token, length);
    if (!value) {
        pending_io_error = error_invalid_number;
        return 0;
    }
    return *value;
}

}  // namespace console_io
