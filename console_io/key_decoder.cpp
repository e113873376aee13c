#include "key_decoder.hpp"

#include "cp852.hpp"

namespace console_io {

namespace {

// The second byte given to every extended key; line entry ignores them all alike.
constexpr std::uint8_t unknown_extended = 0xFF;
constexpr int csi_parameter_limit = 32;

std::optional<std::uint8_t> next(KeyByteSource& more) { return more.next_byte_within(key_sequence_timeout_ms); }

// Consumes the rest of "ESC [" up to and including its final byte (0x40..0x7E). A sequence
// that stops arriving, or runs too long, ends where it stands.
void skip_csi(KeyByteSource& more) {
    for (int i = 0; i < csi_parameter_limit; ++i) {
        auto byte = next(more);
        if (!byte || (*byte >= 0x40 && *byte <= 0x7E)) return;
        if (*byte < 0x20) {
            more.put_back(*byte);
            return;
        }
    }
}

int utf8_follow_count(std::uint8_t lead) {
    if ((lead & 0xE0) == 0xC0) return 1;
    if ((lead & 0xF0) == 0xE0) return 2;
    if ((lead & 0xF8) == 0xF0) return 3;
    return -1;
}

// The character that starts with lead, or nothing when the bytes are no well-formed UTF-8.
std::optional<char32_t> utf8_character(std::uint8_t lead, KeyByteSource& more) {
    int follow = utf8_follow_count(lead);
    if (follow < 0) return std::nullopt;
    char32_t c = lead & (0x3F >> follow);
    for (int i = 0; i < follow; ++i) {
        auto byte = next(more);
        if (!byte) return std::nullopt;
        if ((*byte & 0xC0) != 0x80) {
            more.put_back(*byte);
            return std::nullopt;
        }
        c = (c << 6) | (*byte & 0x3F);
    }
    constexpr char32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[follow] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

Key escape_key(KeyByteSource& more) {
    auto second = next(more);
    if (!second) return Key{esc_key, 0};
    if (*second == '[') {
        skip_csi(more);
    } else if (*second == 'O') {
        next(more);
    } else if (*second >= 0x80) {
        utf8_character(*second, more);
    }
    return Key{0, unknown_extended};
}

}  // namespace

std::optional<Key> decode_key(std::uint8_t first, KeyByteSource& more, std::uint8_t erase_character) {
    if (first == erase_character || first == backspace_key) return Key{backspace_key, 0};
    if (first == esc_key) return escape_key(more);
    if (first == 0) return Key{0, unknown_extended};
    if (first < 0x80) return Key{first, 0};
    auto character = utf8_character(first, more);
    if (!character) return std::nullopt;
    auto byte = cp852_byte_of(*character);
    if (!byte) return std::nullopt;
    return Key{*byte, 0};
}

}  // namespace console_io
