// Turns the bytes a terminal sends for a keystroke into the key codes of a PC keyboard.
#pragma once

#include <cstdint>
#include <optional>

#include "key_codes.hpp"

namespace console_io {

// The bytes that follow the first byte of a keystroke.
class KeyByteSource {
public:
    virtual ~KeyByteSource() = default;
    // Takes the next byte if one arrives within the given time; nothing otherwise.
    virtual std::optional<std::uint8_t> next_byte_within(int milliseconds) = 0;
    // Gives back the byte last taken: it is no part of this keystroke but starts the next.
    // Called again, it gives back the byte taken before that one.
    virtual void put_back(std::uint8_t byte) = 0;
};

// How long a further byte of an escape sequence or a UTF-8 character may take to come.
inline constexpr int key_sequence_timeout_ms = 50;

// The key for a keystroke that starts with first, taking the rest of its bytes from more.
// The erase character and 8 give Backspace (8); a lone ESC is Esc (27); an escape sequence
// (CSI, SS3 or ESC with a further byte) is one extended key, named by its second byte (the
// arrows, Home, End, Insert, Delete, the page keys, F1 to F12, Alt with a letter or a digit;
// extended_key::unnamed for the rest); NUL is Ctrl-@. A UTF-8 character gives its code page
// 852 byte; on a terminal that is not UTF-8 every byte from 0x80 on is one character, given
// by the terminal's charset. Nothing for a character code page 852 lacks and for malformed
// UTF-8.
// A byte that cuts a sequence short is given back, so the key it starts is not lost.
std::optional<Key> decode_key(std::uint8_t first, KeyByteSource& more, std::uint8_t erase_character);

}  // namespace console_io
