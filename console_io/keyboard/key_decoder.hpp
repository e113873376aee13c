// Turns the bytes a terminal sends for a keystroke into the key codes of a PC keyboard. The
// decoder does no I/O: it is handed a keystroke's bytes one at a time and says after each
// whether the keystroke goes on; whoever reads the terminal decides how long to wait for more.
#pragma once

#include <cstdint>
#include <optional>

#include "host/terminal_charset.hpp"
#include "keyboard/key_codes.hpp"

namespace console_io {

// How long a further byte of an escape sequence or a UTF-8 character may take to come.
inline constexpr int key_sequence_timeout_ms = 50;

// The two numbers of "ESC [ number ; number R": a terminal's cursor position report, or a key
// of the same form (Shift+F3 is ESC [ 1 ; 2 R).
struct PositionForm {
    int row = 0;
    int column = 0;
};

// What a keystroke's bytes made.
struct DecodedKey {
    // The key; nothing for a character code page 852 lacks and for malformed UTF-8.
    std::optional<Key> key;
    // Where the keystroke has the form of a cursor position report: its numbers.
    std::optional<PositionForm> position;
    // The sequence came behind an ESC of its own (ESC ESC ...): Alt with that sequence, or an Esc
    // pressed just before the terminal sent it.
    bool behind_esc = false;
};

enum class KeyProgress : std::uint8_t {
    need_more,     // the keystroke goes on: feed its next byte, or end it
    complete,      // the byte fed ended the keystroke
    ended_before,  // the keystroke ended before the byte fed, which is no part of it: it
                   // starts the next keystroke
};

// One keystroke's bytes, fed in order from its first. The erase character and 8 give Backspace
// (8); a lone ESC is Esc (27); an escape sequence (CSI, SS3 or ESC with a further byte) is one
// extended key, named by its second byte (the arrows, Home, End, Insert, Delete, the page keys,
// F1 to F12, Alt with a letter or a digit; extended_key::unnamed for the rest), consumed up to
// its final byte however long; an ESC before the sequence's first byte is Alt with it and
// changes no name; NUL is Ctrl-@. A UTF-8 character gives its code page 852 byte; on a terminal
// whose charset is not UTF-8 every byte from 0x80 on is one character, given by that charset.
// A control byte where a sequence or a character goes on ends it and starts the next keystroke.
class KeyDecoder {
public:
    // The terminal's erase character and its charset, which must outlive the decoder.
    KeyDecoder(std::uint8_t erase_character, const TerminalCharset& charset)
        : erase_character_(erase_character), charset_(charset) {}

    // Feeds the keystroke's next byte. Once it has answered complete or ended_before, the
    // keystroke is over and decoded() holds what it made.
    KeyProgress feed(std::uint8_t byte);
    // No further byte came in time: the keystroke ends where it stands (ESC alone is Esc, a
    // sequence cut short is an extended key, a character cut short is nothing).
    void end();
    const DecodedKey& decoded() const { return decoded_; }

private:
    enum class Phase : std::uint8_t { first, escape, csi, ss3, utf8, done };

    KeyProgress finish(std::optional<Key> key, KeyProgress progress);
    KeyProgress feed_escape(std::uint8_t byte);
    KeyProgress feed_csi(std::uint8_t byte);
    KeyProgress feed_utf8(std::uint8_t byte);
    KeyProgress start_utf8(std::uint8_t lead);

    std::uint8_t erase_character_;
    const TerminalCharset& charset_;
    Phase phase_ = Phase::first;
    DecodedKey decoded_;
    // CSI: the parameters as far as they go, and whether they still have the form "n ; n".
    int numbers_[2] = {0, 0};
    int field_ = 0;
    bool digits_in_field_ = false;
    bool position_form_ = true;
    // UTF-8: the character so far, the bytes still to come, and the bytes it takes in all.
    char32_t character_ = 0;
    int follow_left_ = 0;
    int follow_ = 0;
    // An ESC before a UTF-8 character: Alt with it, an unnamed key whatever the character.
    bool alt_character_ = false;
};

}  // namespace console_io
