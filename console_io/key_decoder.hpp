// Turns the bytes a terminal sends for a keystroke into the key codes of a PC keyboard.
#pragma once

#include <cstdint>
#include <optional>

namespace console_io {

// A keystroke: a code 1..255, or code 0 with a second byte for an extended key.
struct Key {
    std::uint8_t code = 0;
    std::uint8_t extended = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// The codes of the keys that the decoder and line entry both know.
inline constexpr std::uint8_t backspace_key = 8;
inline constexpr std::uint8_t enter_key = 13;
inline constexpr std::uint8_t esc_key = 27;

// The bytes that follow the first byte of a keystroke.
class KeyByteSource {
public:
    virtual ~KeyByteSource() = default;
    // Takes the next byte if one arrives within the given time; nothing otherwise.
    virtual std::optional<std::uint8_t> next_byte_within(int milliseconds) = 0;
    // Gives back the byte last taken: it is no part of this keystroke but starts the next.
    virtual void put_back(std::uint8_t byte) = 0;
};

// How long a further byte of an escape sequence or a UTF-8 character may take to come.
inline constexpr int key_sequence_timeout_ms = 50;

// The key for a keystroke that starts with first, taking the rest of its bytes from more.
// The erase character and 8 give Backspace (8); a lone ESC is Esc (27); an escape sequence
// (CSI, SS3 or ESC with a further byte) is one extended key; a UTF-8 character gives its
// code page 852 byte. Nothing for a character code page 852 lacks and for malformed UTF-8.
// A byte that cuts a sequence short is given back, so the key it starts is not lost.
std::optional<Key> decode_key(std::uint8_t first, KeyByteSource& more, std::uint8_t erase_character);

}  // namespace console_io
