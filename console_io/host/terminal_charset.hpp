// The terminal's character set: what is sent to show each code page 852 byte, and which code
// page 852 byte each typed byte stands for. It is the locale's: UTF-8 (also for the C and
// POSIX locales, whose terminals are UTF-8 today), or any other codeset through tables built
// with iconv. Chosen at start-up and handed to what shows and decodes the terminal's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace console_io {

// The bytes the terminal is sent for one code page 852 byte: always one single-width
// character of its character set, never a control code.
struct TerminalGlyph {
    char bytes[4];
    int length;  // 1 to 4
};

struct TerminalCharset {
    // Typed bytes from 0x80 on are UTF-8 sequences; otherwise each is one character.
    bool utf8;
    // Indexed by code page 852 byte.
    std::array<TerminalGlyph, 256> glyphs;
    // Indexed by typed byte, for a charset that is not UTF-8: the code page 852 byte of the
    // character, nothing for a byte below 0x80 (taken as it is), for a control code and for a
    // character that code page 852 lacks.
    std::array<std::optional<std::uint8_t>, 256> typed;
};

// The charset for a codeset name as nl_langinfo(CODESET) gives it. UTF-8 and the C locale's
// ASCII ("ANSI_X3.4-1968") give UTF-8. Any other codeset shows a glyph as its one byte there
// when it has it (never a control code, and nothing from 0x80 to 0x9F in the ISO 8859 and KOI8
// codesets, under any name iconv takes for them, whose terminals take those as control codes;
// no such byte is taken as typed either), else as an ASCII look-alike or
// '?'; a codeset that iconv cannot open shows the look-alikes and takes no typed byte from
// 0x80 on.
TerminalCharset charset_for_codeset(std::string_view codeset);

// The charset of the user's locale (LC_ALL, LC_CTYPE or LANG); a locale that cannot be set
// counts as the C locale. The process's locale is the C locale afterwards, as before.
TerminalCharset charset_of_locale();

}  // namespace console_io
