// Internal: the control bytes of text and echo, and the run-time error numbers, that the
// library acts on. The key codes are in key_codes.hpp.
#pragma once

#include <cstdint>

namespace console_io::detail {

inline constexpr std::uint8_t bel = 7;
inline constexpr std::uint8_t bs = 8;
inline constexpr std::uint8_t lf = 10;
inline constexpr std::uint8_t cr = 13;
// Ends the data of a text file; typed lines never hold it.
inline constexpr std::uint8_t sub = 26;
inline constexpr std::uint8_t blank = 32;

inline constexpr std::uint16_t error_missing_path = 3;
inline constexpr std::uint16_t error_access_denied = 5;
inline constexpr std::uint16_t error_short_write = 101;
inline constexpr std::uint16_t error_not_open = 103;
inline constexpr std::uint16_t error_not_open_for_reading = 104;
inline constexpr std::uint16_t error_not_open_for_writing = 105;
inline constexpr std::uint16_t error_invalid_number = 106;

}  // namespace console_io::detail
