// Conversion of one number token into a 32-bit value.
#pragma once

#include <cstdint>
#include <optional>

namespace console_io {

inline constexpr int number_token_capacity = 32;

// The value of a token of 1 to 32 bytes above 32: an optional "+" or "-", then decimal digits
// (value within -2^31 .. 2^31-1) or "$" and 1 to 8 significant hex digits read as a 32-bit
// two's-complement value. Nothing when the token has any other form.
std::optional<std::int32_t> number_token_value(const std::uint8_t* token, int length);

}  // namespace console_io
