// Number reading: the forms of a number token and their values, and read_int with
// skip_line on console_in through line entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "channels/number_reading.hpp"
#include "channels/number_token.hpp"
#include "channels/text_channel.hpp"
#include "scripted_terminal.hpp"

namespace {

struct TokenCase {
    std::string token;
    std::optional<std::int32_t> value;
};

// Hands over the bytes with their count, so the end of a token comes from its length and not from
// a terminating zero.
std::optional<std::int32_t> value_of(const std::string& token) {
    return console_io::number_token_value(reinterpret_cast<const std::uint8_t*>(token.data()),
                                          static_cast<int>(token.size()));
}

constexpr auto invalid = std::nullopt;

TEST(NumberToken, ValidTokensGiveTheirValue) {
    // Decimal values must fit the signed range, while $ takes any 32-bit pattern: $89ABCDEF is
    // read as that number less 2^32, which is -0x76543211. A minus negates the pattern, so
    // -$FFFFFFFF gives 1 and -$80000000 stays the minimum. Leading zeros do not count as digits
    // towards the limit.
    const TokenCase cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-0", 0},
        {"007", 7},
        {"$2A", 42},
        {"$2a", 42},
        {"$01234567", 0x01234567},
        {"$89ABCDEF", -0x76543211},
        {"$89abcdef", -0x76543211},
        {"+$10", 16},
        {"-$1", -1},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"-$FFFFFFFF", 1},
        {"$7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"-$80000000", std::numeric_limits<std::int32_t>::min()},
        {"$000000001", 1},
        {"$00000000000000000000000000000FF", 255},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"0000000000000000000002147483647", std::numeric_limits<std::int32_t>::max()},
        {"00000000000000000000000000000000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(value_of(c.token), c.value);
    }
}

TEST(NumberToken, MalformedOrOutOfRangeTokensAreInvalid) {
    // The range cases lie one step outside: $100000000 needs 33 bits, and 2147483648 is valid only
    // with a minus. The signs / : @ G ` g are the direct neighbours of the ranges 0-9, A-F and
    // a-f, where a wrong comparison would let them in.
    const char* cases[] = {
        "$100000000", "2147483648", "-2147483649", "+2147483648", "4294967296", "12abc", "1.5", "1,5", "1e3", "--1",
        "+",          "-",          "$",           "-$",          "$-1",        "+-1",   "-+1", "$G",  "$1G", "1$",
        "1-",         "x",          "$g",          "$@",          "$`",         "$/",    "$:",  "1/",  "1:",
    };
    for (const char* token : cases) {
        SCOPED_TRACE(token);
        EXPECT_EQ(value_of(token), invalid);
    }
}

// The number entry sequence without the prompt: read_int, then skip_line.
class ReadInt : public console_io::testing::ScriptedConsole {
protected:
    std::int32_t enter_number(const std::string& keys) {
        // The keys must be queued before read_int, which takes them from the terminal through line
        // entry. skip_line then drops what the token left, so that the next call starts on a new
        // line.
        terminal.type(keys);
        std::int32_t value = console_io::read_int(console_io::console_in);
        console_io::skip_line(console_io::console_in);
        return value;
    }
};

TEST_F(ReadInt, BlanksAroundTheNumberAreSkipped) {
    EXPECT_EQ(enter_number("  42  \r"), 42);
    EXPECT_EQ(console_io::pending_io_error, 0);
    // Nothing of the line is left, neither the blanks behind the number nor its CR LF.
    EXPECT_EQ(console_io::console_in.position, console_io::console_in.filled);
}

TEST_F(ReadInt, OnlyTheFirstTokenCountsAndTheRestOfTheLineIsDropped) {
    EXPECT_EQ(enter_number("42 17\r"), 42);
    // Had 17 stayed in the buffer, this call would return it instead of 5.
    EXPECT_EQ(enter_number("5\r"), 5);
    EXPECT_EQ(console_io::pending_io_error, 0);
}

TEST_F(ReadInt, EmptyAndBlankLinesWaitForAFurtherLineOnTheNextRow) {
    console_io::write_text(console_io::console_out, console_io::cp852("A: "));
    console_io::end_write(console_io::console_out);
    // The first Enter ends row 0 behind the prompt, the three blanks and their Enter use row 1,
    // and the 5 stands on row 2, which leaves the cursor on row 3.
    EXPECT_EQ(enter_number("\r   \r5\r"), 5);
    EXPECT_EQ(screen_row(0), "A:");
    EXPECT_EQ(screen_row(1), "");
    EXPECT_EQ(screen_row(2), "5");
    EXPECT_EQ(screen_row(3), "");
    EXPECT_EQ(console_io::detail::console_screen().cursor_row(), 3);
    EXPECT_EQ(terminal.bytes_left(), 0u);
}

TEST_F(ReadInt, ATokenIsCutAfter32BytesAndTheRestIsDropped) {
    // 33 bytes without a blank: the token keeps the 32 zeros and gives 0, where a token read whole
    // would give 7.
    EXPECT_EQ(enter_number(std::string(32, '0') + "7\r"), 0);
    EXPECT_EQ(console_io::pending_io_error, 0);
    EXPECT_EQ(enter_number("9\r"), 9);
}

TEST_F(ReadInt, AnInvalidTokenGives0AndError106AndTheLineStaysUnread) {
    EXPECT_EQ(enter_number("12x 5\r"), 0);
    EXPECT_EQ(console_io::pending_io_error, 106);
    EXPECT_EQ(screen_row(0), "12x 5");
    // The Enter was echoed before the token was judged, so the cursor has moved on in spite of the
    // error.
    EXPECT_EQ(console_io::detail::console_screen().cursor_row(), 1);
    // skip_line did nothing: the blank after the token is the next byte.
    EXPECT_EQ(console_io::console_in.buffer[console_io::console_in.position], ' ');
}

TEST_F(ReadInt, TerminalKeysReachTheLineAsLineEntryTakesThem) {
    // The literals are split after a hex escape because the escape would otherwise take in the
    // digit that follows: \x03 and 2 would become one escape, \x032.
    const struct {
        const char* name;
        std::string keys;
        std::int32_t value;
    } cases[] = {
        {"arrow, Tab, Ctrl-Z and Ctrl-C are ignored",
         "1\x1b[A\t\x1a\x03"
         "2\r",
         12},
        {"the erase character removes",
         "12\x7f"
         "3\r",
         13},
        {"a character code page 852 lacks is ignored",
         "4\xe2\x82\xac"
         "5\r",
         45},
        {"an Enter that cuts an escape sequence still ends the entry", "6\x1b[1\r", 6},
        {"a byte that breaks a UTF-8 character is still typed",
         "7\xc3"
         "8\r",
         78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enter_number(c.keys), c.value);
        // The check also guards the later cases: after an error skip_line would leave the rest of
        // the line for them to read.
        EXPECT_EQ(console_io::pending_io_error, 0);
    }
}

TEST_F(ReadInt, ATypedLetterOfCodePage852MakesTheTokenInvalid) {
    // The two UTF-8 bytes C3 A1 are one letter and reach the line as the single byte A0 of code
    // page 852, which is no digit.
    EXPECT_EQ(enter_number("1\xc3\xa1\r"), 0);
    EXPECT_EQ(console_io::pending_io_error, 106);
    EXPECT_EQ(console_io::console_in.buffer[1], 0xA0);
}

TEST_F(ReadInt, A16BitVariableKeepsTheLow16Bits) {
    // The kept value is the number modulo 65536, read as signed: 65537 leaves 1, 32768 becomes
    // -32768, and -32769 has the low bits 7FFF, which is 32767. For read_int itself all of these
    // are valid.
    const struct {
        const char* keys;
        std::int16_t kept;
    } cases[] = {{"65536\r", 0}, {"65537\r", 1}, {"32768\r", -32768}, {"-1\r", -1}, {"-32769\r", 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::int32_t value = enter_number(c.keys);
        // The cast to the unsigned type cuts off the high bits, and the second one gives the rest
        // its sign.
        EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)), c.kept);
    }
}

}  // namespace
