// The terminal's charset for a codeset: what is sent for a code page 852 byte, and what a
// typed byte stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal_charset.hpp"
#include "screen/terminal_view.hpp"

namespace {

using console_io::TerminalCharset;

std::string shown(const TerminalCharset& charset, std::uint8_t cp852_byte) {
    const console_io::TerminalGlyph& glyph = charset.glyphs[cp852_byte];
    return std::string(glyph.bytes, static_cast<std::size_t>(glyph.length));
}

struct Shown {
    std::uint8_t cp852_byte;
    std::string bytes;  // what the terminal is sent
};

struct Typed {
    std::uint8_t typed_byte;
    std::optional<std::uint8_t> cp852_byte;
};

struct CodesetCase {
    std::string codeset;
    bool utf8;
    bool c1_controls;  // whether 0x80 to 0x9F are control codes to its terminals
    std::vector<Shown> shown;
    std::vector<Typed> typed;  // only for a codeset that is not UTF-8
};

// Code page 852 bytes: 0x01 is a smiling face, 0x15 the section sign, 0x41 'A', 0x8B o with
// double acute, 0x80 C with cedilla, 0xA0 a with acute, 0xC4 and 0xCD a single and a double
// horizontal line, 0xDB a full block, 0xFB u with double acute.
const std::vector<CodesetCase> codeset_cases = {
    {"UTF-8",
     true,
     false,
     {{0x41, "A"}, {0xA0, "\xC3\xA1"}, {0x8B, "\xC5\x91"}, {0x01, "\xE2\x98\xBA"}, {0xC4, "\xE2\x94\x80"}},
     {}},
    {"utf8", true, false, {{0xA0, "\xC3\xA1"}}, {}},
    // The C and POSIX locales' codeset: today's terminals are UTF-8 there.
    {"ANSI_X3.4-1968", true, false, {{0xA0, "\xC3\xA1"}, {0xDB, "\xE2\x96\x88"}}, {}},
    {"ISO-8859-2",
     false,
     true,
     {{0x41, "A"},
      {0xA0, "\xE1"},
      {0x8B, "\xF5"},
      {0xFB, "\xFB"},
      {0x15, "\xA7"},
      {0x01, "o"},
      {0xC4, "-"},
      {0xCD, "="},
      {0xDB, "#"}},
     {{0xE1, 0xA0}, {0xF5, 0x8B}, {0xFB, 0xFB}, {0xA7, 0xF5}, {0x85, std::nullopt}, {0x9B, std::nullopt}}},
    // Every byte from 0x80 on is its own character here, as on the PC console.
    {"CP852",
     false,
     false,
     {{0x80, "\x80"}, {0x8B, "\x8B"}, {0xC4, "\xC4"}, {0xDB, "\xDB"}, {0x01, "o"}},
     {{0x80, 0x80}, {0x8B, 0x8B}, {0xFB, 0xFB}}},
    // KOI8-R has the single line at 0x80, which its terminals take as a control code, and the
    // double one at 0xA0.
    {"KOI8-R",
     false,
     true,
     {{0xC4, "-"}, {0xCD, "\xA0"}, {0xA0, "a"}},
     {{0xA0, 0xCD}, {0xC1, std::nullopt}, {0x80, std::nullopt}}},
    // A codeset that iconv cannot open: the look-alikes, and no typed byte from 0x80 on.
    {"NO-SUCH-CODESET",
     false,
     false,
     {{0x41, "A"}, {0xA0, "a"}, {0x8B, "o"}, {0x8A, "O"}, {0xC4, "-"}, {0x01, "o"}},
     {{0xE1, std::nullopt}, {0xF5, std::nullopt}}},
};

TEST(TerminalCharset, EachCodesetShowsAndTakesItsOwnBytes) {
    for (const CodesetCase& c : codeset_cases) {
        SCOPED_TRACE(c.codeset);
        const TerminalCharset charset = console_io::charset_for_codeset(c.codeset);
        EXPECT_EQ(charset.utf8, c.utf8);
        for (const Shown& s : c.shown) EXPECT_EQ(shown(charset, s.cp852_byte), s.bytes) << "byte " << int{s.cp852_byte};
        for (const Typed& t : c.typed)
            EXPECT_EQ(charset.typed[t.typed_byte], t.cp852_byte) << "typed " << int{t.typed_byte};
    }
}

// Every glyph of a codeset that is not UTF-8 is one byte, never a control code to the terminal.
TEST(TerminalCharset, EightBitGlyphsAreSingleBytesThatAreNoControlCode) {
    for (const CodesetCase& c : codeset_cases) {
        if (c.utf8) continue;
        SCOPED_TRACE(c.codeset);
        const TerminalCharset charset = console_io::charset_for_codeset(c.codeset);
        for (int b = 0; b < 256; ++b) {
            const console_io::TerminalGlyph& glyph = charset.glyphs[static_cast<std::size_t>(b)];
            ASSERT_EQ(glyph.length, 1) << "byte " << b;
            auto sent = static_cast<std::uint8_t>(glyph.bytes[0]);
            EXPECT_TRUE(sent >= 0x20 && sent != 0x7F) << "byte " << b << " sent as " << int{sent};
            if (c.c1_controls) {
                EXPECT_FALSE(sent >= 0x80 && sent <= 0x9F) << "byte " << b << " sent as " << int{sent};
            }
        }
        for (int typed = 0; typed < (c.c1_controls ? 0xA0 : 0x80); ++typed)
            EXPECT_EQ(charset.typed[static_cast<std::size_t>(typed)], std::nullopt) << "typed " << typed;
    }
}

// Whether two charsets send and take the very same bytes.
testing::AssertionResult same_charset(const TerminalCharset& charset, const TerminalCharset& wanted) {
    if (charset.utf8 != wanted.utf8) return testing::AssertionFailure() << "UTF-8 " << charset.utf8;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (shown(charset, byte) != shown(wanted, byte))
            return testing::AssertionFailure() << "byte " << b << " shown as \"" << shown(charset, byte) << "\"";
        if (charset.typed[byte] != wanted.typed[byte]) return testing::AssertionFailure() << "typed " << b;
    }
    return testing::AssertionSuccess();
}

// Every name that iconv takes for a codeset gives the codeset's charset: with the control
// codes of the ISO 8859 and KOI8 codesets kept out however the locale spells the codeset.
TEST(TerminalCharset, AnyNameOfACodesetGivesItsCharset) {
    struct Alias {
        std::string name;
        std::string codeset;
    };
    const Alias aliases[] = {
        {"CSKOI8R", "KOI8-R"},         {"KOI8R", "KOI8-R"},          {"koi8-r", "KOI8-R"},
        {"KOI8U", "KOI8-U"},           {"LATIN2", "ISO-8859-2"},     {"L2", "ISO-8859-2"},
        {"CSISOLATIN2", "ISO-8859-2"}, {"ISO-IR-101", "ISO-8859-2"}, {"ISO_8859-2:1987", "ISO-8859-2"},
        {"8859_2", "ISO-8859-2"},      {"IBM852", "CP852"},          {"852", "CP852"},
    };
    for (const Alias& alias : aliases) {
        SCOPED_TRACE(alias.name + " for " + alias.codeset);
        EXPECT_TRUE(
            same_charset(console_io::charset_for_codeset(alias.name), console_io::charset_for_codeset(alias.codeset)));
    }
}

// The ISO 8859 parts and the KOI8 codesets send no byte from 0x80 to 0x9F and take none; a
// codeset with characters there that is neither (Windows-1250: 0x8A is S with caron) sends them.
TEST(TerminalCharset, ControlCodesFrom0x80To0x9FGoByTheCodesetsFamily) {
    std::vector<std::string> with_controls = {"KOI8-R", "KOI8-U", "KOI8-RU", "KOI8-T", "CSKOI8R"};
    for (int part : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16})
        with_controls.push_back("ISO-8859-" + std::to_string(part));
    for (const std::string& codeset : with_controls) {
        SCOPED_TRACE(codeset);
        const TerminalCharset charset = console_io::charset_for_codeset(codeset);
        for (int b = 0; b < 256; ++b) {
            const auto sent = static_cast<std::uint8_t>(charset.glyphs[static_cast<std::size_t>(b)].bytes[0]);
            EXPECT_FALSE(sent >= 0x80 && sent <= 0x9F) << "byte " << b << " sent as " << int{sent};
        }
        for (int typed = 0x80; typed <= 0x9F; ++typed)
            EXPECT_EQ(charset.typed[static_cast<std::size_t>(typed)], std::nullopt) << "typed " << typed;
    }
    const TerminalCharset windows_1250 = console_io::charset_for_codeset("CP1250");
    EXPECT_EQ(shown(windows_1250, 0xE6), "\x8A");
    EXPECT_EQ(windows_1250.typed[0x8A], 0xE6);
}

// What a typed byte stands for is what that byte shows: the two tables agree.
TEST(TerminalCharset, ATypedByteIsTheCharacterItShows) {
    for (const std::string codeset : {"ISO-8859-2", "CP852", "KOI8-R"}) {
        SCOPED_TRACE(codeset);
        const TerminalCharset charset = console_io::charset_for_codeset(codeset);
        for (int typed = 0x80; typed < 256; ++typed) {
            if (auto cp852_byte = charset.typed[static_cast<std::size_t>(typed)]) {
                EXPECT_EQ(shown(charset, *cp852_byte), std::string(1, static_cast<char>(typed))) << "typed " << typed;
            }
        }
    }
}

// The view shows each byte as the charset it is handed says, not as another view's.
TEST(TerminalCharset, TheViewShowsTheCharsetItIsHanded) {
    const TerminalCharset iso_8859_2 = console_io::charset_for_codeset("ISO-8859-2");
    const TerminalCharset utf8 = console_io::charset_for_codeset("UTF-8");
    EXPECT_FALSE(iso_8859_2.utf8);
    EXPECT_EQ(iso_8859_2.typed[0xF5], 0x8B);
    EXPECT_TRUE(utf8.utf8);
    console_io::TerminalView one_byte;
    console_io::TerminalView two_bytes;
    one_byte.reset(80, 25, 80, 25, iso_8859_2);
    two_bytes.reset(80, 25, 80, 25, utf8);
    std::string shown_once;
    std::string shown_twice;
    one_byte.append_glyph(shown_once, 0x8B);
    two_bytes.append_glyph(shown_twice, 0x8B);
    EXPECT_EQ(shown_once.size(), 1u);
    EXPECT_EQ(shown_twice.size(), 2u);
}

}  // namespace
