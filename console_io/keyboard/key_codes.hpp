// The keystrokes of the PC keyboard, named once: the codes a keystroke delivers and the second
// bytes of the extended keys. The key decoder gives them, line entry acts on them, and tests
// and fuzz models name them from here.
#pragma once

#include <cstdint>

namespace console_io {

// A keystroke: a code 1..255, or code 0 with a second byte for an extended key.
struct Key {
    std::uint8_t code = 0;
    std::uint8_t extended = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// Codes of single-byte keystrokes.
namespace key {
inline constexpr std::uint8_t extended = 0;  // an extended key: the second byte says which
inline constexpr std::uint8_t ctrl_a = 1;
inline constexpr std::uint8_t ctrl_c = 3;  // also the break key's own keystroke
inline constexpr std::uint8_t ctrl_d = 4;
inline constexpr std::uint8_t ctrl_f = 6;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t ctrl_enter = 10;
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t ctrl_s = 19;
inline constexpr std::uint8_t ctrl_z = 26;
inline constexpr std::uint8_t esc = 27;
inline constexpr std::uint8_t first_printable = 32;
}  // namespace key

// Second bytes of the extended keys (the PC keyboard's scan codes).
namespace extended_key {
inline constexpr std::uint8_t ctrl_at = 0x03;  // Ctrl-@ (Ctrl-2, Ctrl-Space): NUL
inline constexpr std::uint8_t shift_tab = 0x0F;
inline constexpr std::uint8_t f1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t f10 = 0x44;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;
inline constexpr std::uint8_t alt_1 = 0x78;  // Alt-1..Alt-9 are 0x78..0x80, Alt-0 is 0x81
inline constexpr std::uint8_t alt_0 = 0x81;
inline constexpr std::uint8_t f11 = 0x85;
inline constexpr std::uint8_t f12 = 0x86;
// An escape sequence the decoder does not name: still one extended key.
inline constexpr std::uint8_t unnamed = 0xFF;

// Alt with a letter: the scan code of the letter's key, 0 for a byte that is no letter.
constexpr std::uint8_t alt_letter(std::uint8_t letter) {
    constexpr std::uint8_t scan_codes[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
    };
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<std::uint8_t>(letter - 'A' + 'a');
    return letter >= 'a' && letter <= 'z' ? scan_codes[letter - 'a'] : 0;
}
}  // namespace extended_key

}  // namespace console_io
