#include "keyboard/key_decoder.hpp"

#include <algorithm>

#include "text/cp852.hpp"

namespace console_io {

namespace {

namespace ek = extended_key;

// A parameter beyond this stays at it: no key and no window position is that large.
constexpr int parameter_ceiling = 100000;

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

// Alt with a key: a letter or a digit has its own extended key.
std::uint8_t alt_key(std::uint8_t byte) {
    if (auto letter = ek::alt_letter(byte)) return letter;
    if (byte == '0') return ek::alt_0;
    if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(ek::alt_1 + byte - '1');
    return ek::unnamed;
}

int utf8_follow_count(std::uint8_t lead) {
    if ((lead & 0xE0) == 0xC0) return 1;
    if ((lead & 0xF0) == 0xE0) return 2;
    if ((lead & 0xF8) == 0xF0) return 3;
    return -1;
}

bool is_control(std::uint8_t byte) { return byte < 0x20; }

}  // namespace

KeyProgress KeyDecoder::finish(std::optional<Key> key, KeyProgress progress) {
    decoded_.key = key;
    phase_ = Phase::done;
    return progress;
}

KeyProgress KeyDecoder::feed(std::uint8_t byte) {
    switch (phase_) {
        case Phase::first:
            if (byte == erase_character_ || byte == key::backspace)
                return finish(Key{key::backspace, 0}, KeyProgress::complete);
            if (byte == key::esc) {
                phase_ = Phase::escape;
                return KeyProgress::need_more;
            }
            if (byte == 0) return finish(extended(ek::ctrl_at), KeyProgress::complete);
            if (byte < 0x80) return finish(Key{byte, 0}, KeyProgress::complete);
            if (!charset_.utf8) {
                const std::optional<std::uint8_t> typed = charset_.typed[byte];
                return finish(typed ? std::optional<Key>(Key{*typed, 0}) : std::nullopt, KeyProgress::complete);
            }
            return start_utf8(byte);
        case Phase::escape:
            return feed_escape(byte);
        case Phase::csi:
            return feed_csi(byte);
        case Phase::ss3:
            if (is_control(byte)) return finish(extended(ek::unnamed), KeyProgress::ended_before);
            return finish(extended(cursor_or_function_key(byte)), KeyProgress::complete);
        case Phase::utf8:
            return feed_utf8(byte);
        case Phase::done:
            break;
    }
    return KeyProgress::ended_before;
}

KeyProgress KeyDecoder::feed_escape(std::uint8_t byte) {
    if (byte == key::esc) {
        // A second ESC is Alt with what follows; a third starts the next keystroke.
        if (decoded_.behind_esc) return finish(extended(ek::unnamed), KeyProgress::ended_before);
        decoded_.behind_esc = true;
        return KeyProgress::need_more;
    }
    if (byte == '[') {
        phase_ = Phase::csi;
        return KeyProgress::need_more;
    }
    if (byte == 'O') {
        phase_ = Phase::ss3;
        return KeyProgress::need_more;
    }
    if (byte >= 0x80) {
        if (!charset_.utf8) return finish(extended(ek::unnamed), KeyProgress::complete);
        alt_character_ = true;
        return start_utf8(byte);
    }
    return finish(extended(alt_key(byte)), KeyProgress::complete);
}

// The parameters of "ESC [" are passed over up to the final byte (0x40..0x7E), however many:
// the first decides "~" keys, modifiers (";5" for Ctrl) change nothing, and "n ; n R" is kept
// as a possible position report.
KeyProgress KeyDecoder::feed_csi(std::uint8_t byte) {
    if (is_control(byte)) return finish(extended(ek::unnamed), KeyProgress::ended_before);
    if (byte >= 0x40 && byte <= 0x7E) {
        if (byte == 'R' && position_form_ && field_ == 1 && digits_in_field_)
            decoded_.position = PositionForm{numbers_[0], numbers_[1]};
        if (byte == '~') return finish(extended(tilde_key(numbers_[0])), KeyProgress::complete);
        if (byte == 'Z') return finish(extended(ek::shift_tab), KeyProgress::complete);
        return finish(extended(cursor_or_function_key(byte)), KeyProgress::complete);
    }
    if (byte >= '0' && byte <= '9') {
        if (field_ < 2) {
            numbers_[field_] = std::min(numbers_[field_] * 10 + (byte - '0'), parameter_ceiling);
            digits_in_field_ = true;
        }
    } else if (byte == ';') {
        if (field_ != 0 || !digits_in_field_) position_form_ = false;
        field_ = std::min(field_ + 1, 2);
        digits_in_field_ = false;
    } else {
        // Any other byte ends the numbers that count.
        position_form_ = false;
        field_ = 2;
    }
    return KeyProgress::need_more;
}

KeyProgress KeyDecoder::start_utf8(std::uint8_t lead) {
    const int follow = utf8_follow_count(lead);
    if (follow < 0)
        return finish(alt_character_ ? std::optional<Key>(extended(ek::unnamed)) : std::nullopt, KeyProgress::complete);
    phase_ = Phase::utf8;
    follow_ = follow;
    follow_left_ = follow;
    character_ = lead & (0x3F >> follow);
    return KeyProgress::need_more;
}

KeyProgress KeyDecoder::feed_utf8(std::uint8_t byte) {
    const std::optional<Key> alt = alt_character_ ? std::optional<Key>(extended(ek::unnamed)) : std::nullopt;
    if ((byte & 0xC0) != 0x80) return finish(alt, KeyProgress::ended_before);
    character_ = (character_ << 6) | (byte & 0x3F);
    if (--follow_left_ > 0) return KeyProgress::need_more;
    constexpr char32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
    const char32_t c = character_;
    if (alt_character_ || c < smallest[follow_] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return finish(alt, KeyProgress::complete);
    auto byte_of_character = cp852_byte_of(c);
    return finish(byte_of_character ? std::optional<Key>(Key{*byte_of_character, 0}) : std::nullopt,
                  KeyProgress::complete);
}

void KeyDecoder::end() {
    switch (phase_) {
        case Phase::escape:
            finish(decoded_.behind_esc ? extended(ek::unnamed) : Key{key::esc, 0}, KeyProgress::complete);
            break;
        case Phase::csi:
        case Phase::ss3:
            finish(extended(ek::unnamed), KeyProgress::complete);
            break;
        case Phase::utf8:
            finish(alt_character_ ? std::optional<Key>(extended(ek::unnamed)) : std::nullopt, KeyProgress::complete);
            break;
        case Phase::first:
        case Phase::done:
            break;
    }
}

}  // namespace console_io
