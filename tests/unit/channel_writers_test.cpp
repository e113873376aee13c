// The value writers and statement ends on console_out, and the channel state checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "channels/number_reading.hpp"
#include "channels/text_channel.hpp"
#include "scripted_terminal.hpp"

namespace {

using console_io::console_in;
using console_io::console_out;
using console_io::pending_io_error;
using console_io::TextChannel;

// The tests work on the global channels console_out and console_in and the shared
// pending_io_error. The base class supplies the scripted terminal and screen_row, which reads back
// what reached the screen.
class ChannelWriters : public console_io::testing::ScriptedConsole {};

// The minimum has a case of its own because its magnitude, 2147483648, does not fit an int32_t, so
// negating it before taking the digits would overflow.
TEST_F(ChannelWriters, WriteIntWritesTheShortestDecimalForm) {
    const struct {
        std::int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {10, "10"},
        {-100, "-100"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from a cleared screen puts every value at the start of row 0, so the cursor
        // column afterwards equals the text's length, 11 for the minimum.
        console_io::clear_screen();
        console_io::write_int(console_out, c.value);
        // Short text stays in the channel's buffer until the statement ends, so the row can be
        // checked only after this call.
        console_io::end_write(console_out);
        EXPECT_EQ(screen_row(0), c.text);
        EXPECT_EQ(console_io::detail::console_screen().cursor_column(), static_cast<int>(std::string(c.text).size()));
    }
}

TEST_F(ChannelWriters, ValuesAreJoinedWithNothingBetweenThem) {
    console_io::write_int(console_out, 2);
    console_io::write_char(console_out, '^');
    console_io::write_int(console_out, 5);
    console_io::write_text(console_out, console_io::cp852("=32"));
    console_io::write_line_end(console_out);
    // No end_write comes before this check: the line end itself must pass the buffered text on to
    // the screen.
    EXPECT_EQ(screen_row(0), "2^5=32");
    EXPECT_EQ(console_io::detail::console_screen().cursor_row(), 1);
    EXPECT_EQ(console_io::detail::console_screen().cursor_column(), 0);
}

TEST_F(ChannelWriters, AnEmptyTextAppendsNothing) {
    console_io::write_char(console_out, 'a');
    console_io::write_text(console_out, console_io::LineText{});
    // The one byte is the 'a', still buffered.
    EXPECT_EQ(console_out.filled, 1);
    EXPECT_EQ(pending_io_error, 0);
}

TEST_F(ChannelWriters, TextWaitsInTheBufferUntilItIsFull) {
    console_io::write_text(console_out, console_io::cp852("waiting"));
    EXPECT_EQ(console_out.filled, 7);
    // With 7 bytes already waiting, the first 121 of these 200 fill the 128-byte buffer and the
    // other 79 stay behind.
    std::string long_text(200, 'x');
    console_io::LineText text;
    text.append(reinterpret_cast<const std::uint8_t*>(long_text.data()), 200);
    console_io::write_text(console_out, text);
    // The first 128 bytes were passed on when the buffer became full.
    EXPECT_EQ(console_out.filled, 207 - 128);
    console_io::end_write(console_out);
    // Across the 80-column screen the 207 characters split as 7 + 73, 80 and 47, which shows that
    // the early flush and the final one join without a gap.
    EXPECT_EQ(screen_row(0), "waiting" + std::string(73, 'x'));
    EXPECT_EQ(screen_row(1), std::string(80, 'x'));
    EXPECT_EQ(screen_row(2), std::string(47, 'x'));
}

TEST_F(ChannelWriters, AValueLongerThanTheBufferIsShownWholeAndInOrder) {
    console_io::write_text(console_out, console_io::cp852("start"));
    std::string long_text;
    // Cycling letters, unlike a run of one character, reveal a piece that is lost, repeated or out
    // of order.
    for (int i = 0; i < 250; ++i) long_text.push_back(static_cast<char>('a' + i % 26));
    console_io::LineText text;
    text.append(reinterpret_cast<const std::uint8_t*>(long_text.data()), 250);
    console_io::write_text(console_out, text);
    console_io::write_int(console_out, -7);
    console_io::write_line_end(console_out);
    // In all 5 + 250 + 2 = 257 bytes, so the buffer's second boundary, at 256, falls between the
    // minus sign and the 7. On screen they take three full rows and 17 columns of a fourth, and
    // the line end moves the cursor to row 4.
    const std::string all = "start" + long_text + "-7";
    EXPECT_EQ(screen_row(0), all.substr(0, 80));
    EXPECT_EQ(screen_row(1), all.substr(80, 80));
    EXPECT_EQ(screen_row(2), all.substr(160, 80));
    EXPECT_EQ(screen_row(3), all.substr(240));
    EXPECT_EQ(console_io::detail::console_screen().cursor_row(), 4);
}

TEST_F(ChannelWriters, WritingToAClosedChannelStores105AndAppendsNothing) {
    const struct {
        const char* name;
        void (*write)(TextChannel&);
    } writes[] = {
        {"write_text", [](TextChannel& ch) { console_io::write_text(ch, console_io::cp852("x")); }},
        {"write_char", [](TextChannel& ch) { console_io::write_char(ch, 'x'); }},
        {"write_int", [](TextChannel& ch) { console_io::write_int(ch, 12); }},
        {"write_line_end", [](TextChannel& ch) { console_io::write_line_end(ch); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        // Cleared before each write, since a pending error would turn the write into a no-op and
        // the old code would still be there to satisfy the check.
        pending_io_error = 0;
        TextChannel closed;
        w.write(closed);
        EXPECT_EQ(pending_io_error, 105);
        EXPECT_EQ(closed.filled, 0);
        pending_io_error = 0;
        // console_in is open, but for reading, and a write to it is refused with the same code as
        // one to a channel never opened.
        w.write(console_in);
        EXPECT_EQ(pending_io_error, 105);
        EXPECT_EQ(console_in.filled, 0);
    }
}

TEST_F(ChannelWriters, ReadingAChannelNotOpenForReadingStores104) {
    // The null pointer selects the unopened channel made afresh in the loop; console_out covers a
    // channel that is open, but for writing.
    for (TextChannel* channel : {&console_out, static_cast<TextChannel*>(nullptr)}) {
        TextChannel closed;
        TextChannel& target = channel != nullptr ? *channel : closed;
        SCOPED_TRACE(channel != nullptr ? "console_out" : "closed");
        pending_io_error = 0;
        EXPECT_EQ(console_io::read_int(target), 0);
        EXPECT_EQ(pending_io_error, 104);
        // Without this reset the 104 left by read_int would make the check on skip_line pass
        // whatever it did.
        pending_io_error = 0;
        console_io::skip_line(target);
        EXPECT_EQ(pending_io_error, 104);
    }
}

TEST_F(ChannelWriters, NothingHappensWhileAnErrorIsPending) {
    console_io::write_text(console_out, console_io::cp852("before"));
    pending_io_error = 106;
    // Set after "before" is buffered, so that both waiting output and waiting input can be seen to
    // stay untouched.
    terminal.type("5\r");
    console_io::write_int(console_out, 1);
    console_io::write_char(console_out, 'c');
    console_io::write_text(console_out, console_io::cp852("text"));
    console_io::write_line_end(console_out);
    console_io::end_write(console_out);
    // Still the 6 bytes of "before": nothing was added, and end_write did not flush them.
    EXPECT_EQ(console_out.filled, 6);
    EXPECT_EQ(console_io::read_int(console_in), 0);
    console_io::skip_line(console_in);
    // Both typed bytes, the 5 and the carriage return, remain unread, so the 0 from read_int is
    // not a parsed value.
    EXPECT_EQ(terminal.bytes_left(), 2u);
    TextChannel closed;
    console_io::write_char(closed, 'x');
    console_io::skip_line(closed);
    // On their own these calls would store 105 and 104; the earlier error is kept instead.
    EXPECT_EQ(pending_io_error, 106);
    // The line end written while the error was pending moved nothing.
    EXPECT_EQ(console_io::detail::console_screen().cursor_row(), 0);
}

}  // namespace
