// The glyph table against a chart written out independently: the classic PC glyphs for the
// control bytes 0 to 31 and 127, ASCII, and code page 852 for 128 to 255 (as iconv converts it).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "text/cp852.hpp"

namespace {

// Row r holds the characters of the bytes 16r to 16r + 15. The no-break space (255) and the
// soft hyphen (240) are written as escapes; byte 0 and 32 are blanks.
constexpr const char32_t* chart[16] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  U" !\"#$%&'()*+,-./", U"0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNO", U"PQRSTUVWXYZ[\\]^_", U"`abcdefghijklmno",  U"pqrstuvwxyz{|}~⌂",
    U"ÇüéâäůćçłëŐőîŹÄĆ", U"ÉĹĺôöĽľŚśÖÜŤťŁ×č",  U"áíóúĄąŽžĘę¬źČş«»",  U"░▒▓│┤ÁÂĚŞ╣║╗╝Żż┐",
    U"└┴┬├─┼Ăă╚╔╩╦╠═╬¤", U"đĐĎËďŇÍÎě┘┌█▄ŢŮ▀",  U"ÓßÔŃńňŠšŔÚŕŰýÝţ´",  U"\u00AD˝˛ˇ˘§÷¸°¨˙űŘř■\u00A0",
};

std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << std::hex << std::uppercase << value;
    return out.str();
}

TEST(Cp852, EveryByteHasTheGlyphOfTheChart) {
    for (int row = 0; row < 16; ++row) {
        ASSERT_EQ(std::char_traits<char32_t>::length(chart[row]), 16u) << "chart row " << row;
    }
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t expected = chart[byte / 16][byte % 16];
        EXPECT_EQ(hex(console_io::cp852_glyph[static_cast<std::size_t>(byte)]), hex(expected)) << "byte " << byte;
    }
}

// Typing a character of the upper half gives its byte back.
TEST(Cp852, EveryUpperHalfCharacterGivesItsByte) {
    for (int byte = 128; byte < 256; ++byte) {
        EXPECT_EQ(console_io::cp852_byte_of(chart[byte / 16][byte % 16]), byte) << "byte " << byte;
    }
}

}  // namespace
