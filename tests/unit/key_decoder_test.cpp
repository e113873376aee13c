// KeyDecoder: the key codes for the bytes a terminal sends, and how much of them is taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "host/terminal_charset.hpp"
#include "keyboard/key_codes.hpp"
#include "keyboard/key_decoder.hpp"

namespace {

using console_io::Key;
namespace key = console_io::key;
namespace ek = console_io::extended_key;

// The erase character decode passes unless a test names another one.
constexpr std::uint8_t erase_127 = 127;

// The bytes fed to a decoder one at a time until the keystroke is over; where they run out
// first, no further byte came in time. `rest` is what the keystroke left untaken.
struct Decoding {
    console_io::DecodedKey decoded;
    std::string rest;
};

const console_io::TerminalCharset& utf8_charset() {
    static const console_io::TerminalCharset charset = console_io::charset_for_codeset("UTF-8");
    return charset;
}

Decoding decode_all(const std::string& bytes, std::uint8_t erase = erase_127,
                    const console_io::TerminalCharset& charset = utf8_charset()) {
    console_io::KeyDecoder decoder(erase, charset);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const console_io::KeyProgress progress = decoder.feed(static_cast<std::uint8_t>(bytes[i]));
        if (progress == console_io::KeyProgress::complete) return {decoder.decoded(), bytes.substr(i + 1)};
        if (progress == console_io::KeyProgress::ended_before) return {decoder.decoded(), bytes.substr(i)};
    }
    decoder.end();
    return {decoder.decoded(), ""};
}

// A code of nullopt means that the bytes give no key, and a code of 0 means an extended key. The
// field bytes needs at least one byte, since expect_cases calls substr(1) on it, which throws for
// an empty string.
struct KeyCase {
    std::string name;
    std::string bytes;  // the first byte and what follows it
    std::optional<std::uint8_t> code;
    std::string rest;  // what the decoder must leave untaken
};

void expect_cases(const KeyCase* begin, const KeyCase* end,
                  const console_io::TerminalCharset& charset = utf8_charset()) {
    for (const KeyCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        const auto [decoded, rest] = decode_all(c->bytes, erase_127, charset);
        const std::optional<Key>& key = decoded.key;
        if (c->code) {
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(key->code, *c->code);
            if (*c->code != 0) {
                EXPECT_EQ(key->extended, 0);
            }
        } else {
            EXPECT_FALSE(key.has_value()) << "code " << int{key->code};
        }
        EXPECT_EQ(rest, c->rest);
    }
}

// A hex escape in a literal runs on over every hex digit after it, so "\x7F" and "a" must stay
// separate literals: joined, the a would become part of the escape. The lone ESC has nothing after
// it and so is the Esc key, not the start of a sequence.
TEST(KeyDecoder, SingleBytes) {
    const KeyCase cases[] = {
        {"erase character 127",
         "\x7F"
         "a",
         key::backspace, "a"},
        {"BS",
         "\b"
         "a",
         key::backspace, "a"},
        {"Enter",
         "\r"
         "a",
         key::enter, "a"},
        {"letter",
         "a"
         "b",
         'a', "b"},
        {"blank", " ", ' ', ""},
        {"tilde", "~", '~', ""},
        {"lone ESC", "\x1B", key::esc, ""},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(KeyDecoder, CtrlLettersAreTheirOwnCodes) {
    for (int code = 1; code <= 26; ++code) {
        SCOPED_TRACE(code);
        const auto [decoded, rest] = decode_all(std::string(1, static_cast<char>(code)) + "x");
        ASSERT_TRUE(decoded.key.has_value());
        EXPECT_EQ(decoded.key->code, code);
        EXPECT_EQ(rest, "x");
    }
}

TEST(KeyDecoder, ACustomEraseCharacterGivesBackspaceAnd127StaysPrintable) {
    constexpr std::uint8_t ctrl_u = 21;
    for (const auto& [first, code] :
         {std::pair<char, int>{21, key::backspace}, {8, key::backspace}, {'\x7F', 127}, {'u', 'u'}}) {
        SCOPED_TRACE(int{first});
        const auto key = decode_all(std::string(1, first), ctrl_u).decoded.key;
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->code, code);
    }
}

// The z after a sequence proves that the decoder stops at the final byte: of ESC [ 1 ; 5 C z it
// takes six bytes and leaves z. Sequences that end early still count as an extended key, not as
// Esc followed by loose characters.
TEST(KeyDecoder, EscapeSequencesAreOneExtendedKeyAndConsumedWhole) {
    const KeyCase cases[] = {
        {"up arrow",
         "\x1B[A"
         "z",
         0, "z"},
        {"Ctrl-right",
         "\x1B[1;5C"
         "z",
         0, "z"},
        {"Delete",
         "\x1B[3~"
         "z",
         0, "z"},
        {"F5",
         "\x1B[15~"
         "z",
         0, "z"},
        {"F1 as SS3",
         "\x1BOP"
         "z",
         0, "z"},
        {"Alt-x",
         "\x1Bx"
         "z",
         0, "z"},
        {"Alt-á",
         "\x1B\xC3\xA1"
         "z",
         0, "z"},
        {"cut-off CSI", "\x1B[", 0, ""},
        {"cut-off SS3", "\x1BO", 0, ""},
        // A control byte cannot belong to the sequence: it starts the next key.
        {"CSI cut by Enter", "\x1B[12\r", 0, "\r"},
        {"CSI cut by Esc", "\x1B[1\x1B[A", 0, "\x1B[A"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// However many parameter bytes a sequence has, it is consumed up to its final byte: an xterm
// device-attributes answer (32 parameter bytes) that an earlier program asked for, or longer.
// One that stops arriving ends where it stands.
TEST(KeyDecoder, LongSequencesAreConsumedUpToTheirFinalByte) {
    std::string long_parameters;
    for (int i = 0; i < 150; ++i) long_parameters += std::to_string(i % 10) + ";";
    const KeyCase cases[] = {
        {"device attributes", "\x1B[?64;1;2;6;9;15;16;17;18;21;22;28cz", 0, "z"},
        {"300 parameter bytes", "\x1B[" + long_parameters + "1~z", 0, "z"},
        {"300 parameter bytes, cut by Enter", "\x1B[" + long_parameters + "\r", 0, "\r"},
        {"300 parameter bytes that stop arriving", "\x1B[" + long_parameters, 0, ""},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// "ESC [ n ; n R" is kept as a possible position report, whatever key it is too; other forms
// are keys only.
TEST(KeyDecoder, ThePositionReportFormIsKept) {
    struct FormCase {
        const char* name;
        std::string bytes;
        std::optional<console_io::PositionForm> position;
        bool behind_esc = false;
    };
    const FormCase cases[] = {
        {"a report", "\x1B[12;34R", console_io::PositionForm{12, 34}},
        {"Shift+F3", "\x1B[1;2R", console_io::PositionForm{1, 2}},
        {"a report behind an Esc", "\x1B\x1B[9;4R", console_io::PositionForm{9, 4}, true},
        {"numbers beyond any window", "\x1B[99999999;4R", console_io::PositionForm{100000, 4}},
        {"one number", "\x1B[12R", std::nullopt},
        {"an empty first number", "\x1B[;4R", std::nullopt},
        {"an empty second number", "\x1B[4;R", std::nullopt},
        {"three numbers", "\x1B[1;2;3R", std::nullopt},
        {"a private parameter", "\x1B[?1;2R", std::nullopt},
        {"another final byte", "\x1B[1;2~", std::nullopt},
        {"SS3", "\x1BOR", std::nullopt},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [decoded, rest] = decode_all(c.bytes + "z");
        EXPECT_EQ(rest, "z");
        ASSERT_EQ(decoded.position.has_value(), c.position.has_value());
        if (c.position) {
            EXPECT_EQ(decoded.position->row, c.position->row);
            EXPECT_EQ(decoded.position->column, c.position->column);
        }
        EXPECT_EQ(decoded.behind_esc, c.behind_esc);
    }
}

// An ESC before an escape sequence is Alt with it, the key it names unchanged; ESC ESC alone
// is Alt with Esc, and a third ESC starts the next keystroke.
TEST(KeyDecoder, AnEscBeforeASequenceIsAltWithIt) {
    const KeyCase cases[] = {
        {"Alt+up", "\x1B\x1B[Az", 0, "z"}, {"Alt+F1", "\x1B\x1BOPz", 0, "z"},        {"Alt+x", "\x1B\x1Bxz", 0, "z"},
        {"Alt+Esc", "\x1B\x1B", 0, ""},    {"three ESC", "\x1B\x1B\x1B", 0, "\x1B"},
    };
    expect_cases(std::begin(cases), std::end(cases));
    EXPECT_EQ(decode_all("\x1B\x1B[A").decoded.key, (Key{key::extended, ek::up}));
    EXPECT_TRUE(decode_all("\x1B\x1B[A").decoded.behind_esc);
    EXPECT_EQ(decode_all("\x1B\x1B").decoded.key, (Key{key::extended, ek::unnamed}));
}

// The UTF-8 bytes are joined to a character first and then looked up: C5 91 is U+0151, whose byte
// is 0x8B. Two-byte and three-byte forms are both covered.
TEST(KeyDecoder, Utf8CharactersGiveTheirCodePage852Byte) {
    const KeyCase cases[] = {
        {"á",
         "\xC3\xA1"
         "z",
         0xA0, "z"},
        {"ő",
         "\xC5\x91"
         "z",
         0x8B, "z"},
        {"Ű", "\xC5\xB0", 0xEB, ""},
        {"é", "\xC3\xA9", 0x82, ""},
        {"█", "\xE2\x96\x88", 0xDB, ""},
        {"no-break space", "\xC2\xA0", 0xFF, ""},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// Giving no key is not the same as taking no bytes. The euro sign is valid but has no byte in the
// code page, and all three of its bytes are taken. Overlong forms must not pass as the short
// character they spell: E0 80 AF would come out as a slash. They too are taken whole, so that
// their continuation bytes don't turn up as further input.
TEST(KeyDecoder, CharactersWithoutACodePage852ByteAndMalformedUtf8GiveNothing) {
    const KeyCase cases[] = {
        {"€",
         "\xE2\x82\xAC"
         "z",
         std::nullopt, "z"},
        {"emoji",
         "\xF0\x9F\x98\x80"
         "z",
         std::nullopt, "z"},
        {"C1 control", "\xC2\x85", std::nullopt, ""},
        {"lone continuation byte",
         "\x80"
         "z",
         std::nullopt, "z"},
        {"overlong NUL",
         "\xC0\x80"
         "z",
         std::nullopt, "z"},
        {"overlong slash",
         "\xE0\x80\xAF"
         "z",
         std::nullopt, "z"},
        {"surrogate",
         "\xED\xA0\x80"
         "z",
         std::nullopt, "z"},
        {"invalid lead byte",
         "\xFF"
         "z",
         std::nullopt, "z"},
        {"lead without continuation", "\xC3", std::nullopt, ""},
        // The byte that breaks the character is the next key, not part of the broken one.
        {"lead then ASCII",
         "\xC3"
         "A",
         std::nullopt, "A"},
        {"lead then lead", "\xC3\xC3\xA1", std::nullopt, "\xC3\xA1"},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

TEST(KeyDecoder, OnAnEightBitTerminalEveryByteIsOneCharacter) {
    const console_io::TerminalCharset iso_8859_2 = console_io::charset_for_codeset("ISO-8859-2");
    const KeyCase cases[] = {
        {"o with double acute", "\xF5", 0x8B, ""},
        {"a with acute, then a letter", "\xE1x", 0xA0, "x"},
        // What would be the UTF-8 a with acute is two characters here, A with breve and A with ogonek.
        {"the first of two bytes", "\xC3\xA1", 0xC6, "\xA1"},
        {"a C1 control code", "\x85x", std::nullopt, "x"},
        {"Alt with a letter takes one byte", "\x1B\xE1x", 0, "x"},
        // Alt with what would lead a UTF-8 character leaves the next letters alone: a with
        // ogonek (0xB1) and l with stroke (0xB3) would be its continuation bytes.
        {"Alt with a letter, then letters from 0xA0 on", "\x1B\xE1\xB1\xB3", 0, "\xB1\xB3"},
        {"Alt with A with breve, then A with ogonek", "\x1B\xC3\xA1", 0, "\xA1"},
    };
    expect_cases(std::begin(cases), std::end(cases), iso_8859_2);
}

// The form xterm sends for a key pressed with a modifier (2 Shift, 3 Alt, 4 Shift-Alt, 5 Ctrl,
// 6 Ctrl-Shift, 7 Ctrl-Alt, 8 Ctrl-Alt-Shift): ";m" before the final byte, after the parameter 1
// where the key has none; the keys that SS3 names take the CSI form. "ESC [ 3 ; 5 ~" is
// Ctrl-Delete, "ESC [ 1 ; 5 A" Ctrl-up.
std::string with_modifier(const std::string& bytes, int modifier) {
    // Cuts off the two bytes of the introducer and the final byte: ESC [ 1 5 ~ leaves "15" and
    // becomes ESC [ 15 ; 5 ~ for modifier 5, while ESC O P leaves nothing and becomes ESC [ 1 ; 5
    // P. The sequence needs at least three bytes, or the length would wrap around.
    std::string parameter = bytes.substr(2, bytes.size() - 3);
    if (parameter.empty()) parameter = "1";
    return "\x1B[" + parameter + ";" + std::to_string(modifier) + bytes.back();
}

// Which extended key a sequence was: the second byte names it; sequences the decoder does
// not name are still one extended key, consumed whole. A cursor, editing or function key is
// the same key with any modifier.
TEST(KeyDecoder, ExtendedKeysKeepWhichKeyTheyWere) {
    constexpr bool modifiable = true;
    struct NamedCase {
        const char* name;
        std::string bytes;
        std::uint8_t second;
        bool takes_modifiers = false;
    };
    const NamedCase cases[] = {
        {"up", "\x1B[A", ek::up, modifiable},
        {"down", "\x1B[B", ek::down, modifiable},
        {"right", "\x1B[C", ek::right, modifiable},
        {"left", "\x1B[D", ek::left, modifiable},
        {"up in SS3", "\x1BOA", ek::up, modifiable},
        {"left in SS3", "\x1BOD", ek::left, modifiable},
        {"Ctrl-right", "\x1B[1;5C", ek::right},
        {"Home", "\x1B[H", ek::home, modifiable},
        {"End", "\x1B[F", ek::end, modifiable},
        {"Home ~", "\x1B[1~", ek::home, modifiable},
        {"End ~", "\x1B[4~", ek::end, modifiable},
        {"Home 7~", "\x1B[7~", ek::home, modifiable},
        {"End 8~", "\x1B[8~", ek::end, modifiable},
        {"Home SS3", "\x1BOH", ek::home, modifiable},
        {"End SS3", "\x1BOF", ek::end, modifiable},
        {"Insert", "\x1B[2~", ek::insert, modifiable},
        {"Delete", "\x1B[3~", ek::del, modifiable},
        {"Page Up", "\x1B[5~", ek::page_up, modifiable},
        {"Page Down", "\x1B[6~", ek::page_down, modifiable},
        {"F1", "\x1BOP", ek::f1, modifiable},
        {"F2", "\x1BOQ", ek::f1 + 1, modifiable},
        {"F3", "\x1BOR", ek::f1 + 2, modifiable},
        {"F4", "\x1BOS", ek::f1 + 3, modifiable},
        {"F1 CSI", "\x1B[11~", ek::f1, modifiable},
        {"F2 CSI", "\x1B[12~", ek::f1 + 1, modifiable},
        {"F3 CSI", "\x1B[13~", ek::f1 + 2, modifiable},
        {"F4 CSI", "\x1B[14~", ek::f1 + 3, modifiable},
        {"F5", "\x1B[15~", ek::f1 + 4, modifiable},
        {"F6", "\x1B[17~", ek::f1 + 5, modifiable},
        {"F7", "\x1B[18~", ek::f1 + 6, modifiable},
        {"F8", "\x1B[19~", ek::f1 + 7, modifiable},
        {"F9", "\x1B[20~", ek::f1 + 8, modifiable},
        {"F10", "\x1B[21~", ek::f10, modifiable},
        {"F11", "\x1B[23~", ek::f11, modifiable},
        {"F12", "\x1B[24~", ek::f12, modifiable},
        {"Shift-F1", "\x1B[1;2P", ek::f1},
        {"Shift-Tab", "\x1B[Z", ek::shift_tab},
        {"Alt-q", "\x1Bq", 0x10},
        {"Alt-A",
         "\x1B"
         "A",
         0x1E},
        {"Alt-m", "\x1Bm", 0x32},
        {"Alt-z", "\x1Bz", 0x2C},
        {"Alt-1",
         "\x1B"
         "1",
         ek::alt_1},
        {"Alt-0",
         "\x1B"
         "0",
         ek::alt_0},
        {"Ctrl-@", std::string(1, '\0'), ek::ctrl_at},
        {"unknown CSI", "\x1B[99~", ek::unnamed, modifiable},
        {"CSI with another final", "\x1B[5n", ek::unnamed},
        {"Alt-punctuation", "\x1B!", ek::unnamed},
        {"Alt-á", "\x1B\xC3\xA1", ek::unnamed},
        {"cut-off CSI", "\x1B[", ek::unnamed},
    };
    auto expect_key = [](const std::string& bytes, std::uint8_t second) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const auto [decoded, rest] = decode_all(bytes + "z");
        ASSERT_TRUE(decoded.key.has_value());
        EXPECT_EQ(*decoded.key, (Key{key::extended, second}));
        EXPECT_EQ(rest, bytes == "\x1B[" ? "" : "z");
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_key(c.bytes, c.second);
        if (c.takes_modifiers)
            for (int modifier = 2; modifier <= 8; ++modifier) expect_key(with_modifier(c.bytes, modifier), c.second);
    }
}

}  // namespace
