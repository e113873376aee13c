// Number entry: read_int on a text channel.
#pragma once

#include <cstdint>

#include "channels/text_channel.hpp"

namespace console_io {

// Reads one number token (decimal or "$" hexadecimal, optional sign) from console_in,
// taking further typed lines while only blanks and line ends come. An invalid token gives
// 0 and stores 106; the rest of the line stays unread.
std::int32_t read_int(TextChannel& channel);

}  // namespace console_io
