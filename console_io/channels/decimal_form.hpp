// Internal: the decimal form of a value, as write_int writes it.
#pragma once

#include <array>
#include <cstdint>

namespace console_io::detail {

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

}  // namespace console_io::detail
