#include "key_decoder.hpp"

#include "cp852.hpp"
#include "terminal_charset.hpp"

namespace console_io {

namespace {

namespace ek = extended_key;

constexpr int csi_parameter_limit = 32;

std::optional<std::uint8_t> next(KeyByteSource& more) { return more.next_byte_within(key_sequence_timeout_ms); }

constexpr Key extended(std::uint8_t second) { return Key{key::extended, second}; }

// The key of a final byte that CSI and SS3 sequences share: arrows, Home, End, F1 to F4.
std::uint8_t cursor_or_function_key(std::uint8_t final_byte) {
    switch (final_byte) {
        case 'A':
            return ek::up;
        case 'B':
            return ek::down;
        case 'C':
            return ek::right;
        case 'D':
            return ek::left;
        case 'H':
            return ek::home;
        case 'F':
            return ek::end;
        case 'P':
            return ek::f1;
        case 'Q':
            return ek::f1 + 1;
        case 'R':
            return ek::f1 + 2;
        case 'S':
            return ek::f1 + 3;
        default:
            return ek::unnamed;
    }
}

// The key of "ESC [ number ~" (xterm and VT220 editing and function keys).
std::uint8_t tilde_key(int number) {
    switch (number) {
        case 1:
        case 7:
            return ek::home;
        case 2:
            return ek::insert;
        case 3:
            return ek::del;
        case 4:
        case 8:
            return ek::end;
        case 5:
            return ek::page_up;
        case 6:
            return ek::page_down;
        case 23:
            return ek::f11;
        case 24:
            return ek::f12;
        default:
            break;
    }
    if (number >= 11 && number <= 15) return static_cast<std::uint8_t>(ek::f1 + number - 11);
    if (number >= 17 && number <= 21) return static_cast<std::uint8_t>(ek::f1 + 5 + number - 17);
    return ek::unnamed;
}

// Consumes the rest of "ESC [" up to and including its final byte (0x40..0x7E) and names the
// key. The first parameter decides "~" keys; modifier parameters (";5" for Ctrl) are passed
// over. A sequence that stops arriving, or runs too long, ends where it stands.
std::uint8_t csi_key(KeyByteSource& more) {
    int first_parameter = 0;
    bool in_first_parameter = true;
    for (int i = 0; i < csi_parameter_limit; ++i) {
        auto byte = next(more);
        if (!byte) return ek::unnamed;
        if (*byte < 0x20) {
            more.put_back(*byte);
            return ek::unnamed;
        }
        if (*byte >= 0x40 && *byte <= 0x7E) {
            if (*byte == '~') return tilde_key(first_parameter);
            if (*byte == 'Z') return ek::shift_tab;
            return cursor_or_function_key(*byte);
        }
        if (*byte >= '0' && *byte <= '9' && in_first_parameter) {
            if (first_parameter < 1000) first_parameter = first_parameter * 10 + (*byte - '0');
        } else {
            in_first_parameter = false;
        }
    }
    return ek::unnamed;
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

// Alt with a key: a letter or a digit has its own extended key.
std::uint8_t alt_key(std::uint8_t byte) {
    if (auto letter = ek::alt_letter(byte)) return letter;
    if (byte == '0') return ek::alt_0;
    if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(ek::alt_1 + byte - '1');
    return ek::unnamed;
}

Key escape_key(KeyByteSource& more) {
    auto second = next(more);
    if (!second) return Key{key::esc, 0};
    if (*second == '[') return extended(csi_key(more));
    if (*second == 'O') {
        auto final_byte = next(more);
        if (!final_byte) return extended(ek::unnamed);
        if (*final_byte < 0x20) {
            more.put_back(*final_byte);
            return extended(ek::unnamed);
        }
        return extended(cursor_or_function_key(*final_byte));
    }
    if (*second >= 0x80) {
        if (terminal_is_utf8()) utf8_character(*second, more);
        return extended(ek::unnamed);
    }
    return extended(alt_key(*second));
}

}  // namespace

std::optional<Key> decode_key(std::uint8_t first, KeyByteSource& more, std::uint8_t erase_character) {
    if (first == erase_character || first == key::backspace) return Key{key::backspace, 0};
    if (first == key::esc) return escape_key(more);
    if (first == 0) return extended(ek::ctrl_at);
    if (first < 0x80) return Key{first, 0};
    if (!terminal_is_utf8()) {
        auto byte = cp852_byte_of_typed(first);
        if (!byte) return std::nullopt;
        return Key{*byte, 0};
    }
    auto character = utf8_character(first, more);
    if (!character) return std::nullopt;
    auto byte = cp852_byte_of(*character);
    if (!byte) return std::nullopt;
    return Key{*byte, 0};
}

}  // namespace console_io
