// A break or a stop request met by the console or a file marks the run as ending; the mark
// alone ends nothing, and from then on every operation returns at once without acting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/list_line.hpp"
#include "channels/number_reading.hpp"
#include "channels/text_file.hpp"
#include "console/console.hpp"
#include "console/output_pacing.hpp"
#include "scripted_terminal.hpp"
#include "test_support.hpp"

namespace {

using console_io::console_in;
using console_io::console_out;
using console_io::cp852;
using console_io::TextChannel;
using console_io::detail::run_end_mark;
using console_io::detail::RunEndMark;
using test_support::text_of;

const char* name_of(RunEndMark mark) {
    switch (mark) {
        case RunEndMark::none:
            return "none";
        case RunEndMark::stop_request:
            return "a stop request";
        case RunEndMark::break_key:
            return "a break";
    }
    return "?";
}

class RunEndMarks : public console_io::testing::ScriptedConsole {
protected:
    // Once marked, a further write statement and line entry leave the screen as it is.
    void expect_nothing_acts_any_more() {
        const std::string row = screen_row(0);
        console_io::write_text(console_out, cp852("more"));
        console_io::write_line_end(console_out);
        EXPECT_EQ(console_out.filled, 0);
        EXPECT_EQ(console_io::read_int(console_in), 0);
        console_io::skip_line(console_in);
        console_io::clear_screen();
        EXPECT_EQ(screen_row(0), row);
    }

    test_support::ScratchDirectory scratch;
};

// The three places where the console meets a break: the break is marked there, after what
// the place shows, and the run goes on to the caller's check.
TEST_F(RunEndMarks, TheConsoleMarksABreakWhereItActedOnOne) {
    const struct {
        const char* where;
        std::function<void()> meet_break;
        std::string row;
    } cases[] = {
        {"a statement end on console_out",
         [] {
             console_io::write_text(console_out, cp852("12"));
             console_io::end_write(console_out);
         },
         "12"},
        // The break key's own keystroke comes before the typed 5, which stays unread.
        {"a key taken by line entry", [] { EXPECT_EQ(console_io::read_int(console_in), 0); }, ""},
        {"the close of console_out",
         [] {
             console_io::write_text(console_out, cp852("34"));
             console_io::detail::close_console_output();
         },
         "34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TearDown();
        SetUp();
        terminal.discard_input();
        terminal.type("5");
        console_io::detail::break_pending = 1;
        c.meet_break();
        EXPECT_EQ(run_end_mark, RunEndMark::break_key);
        EXPECT_EQ(terminal.bytes_left(), 1u);
        EXPECT_EQ(screen_row(0), c.row);
        console_out.state = console_io::ChannelState::writing;
        expect_nothing_acts_any_more();
    }
}

// The break flag set by the signal alone marks nothing: bytes still go into the buffers.
TEST_F(RunEndMarks, ThePendingBreakAloneEndsNothing) {
    console_io::detail::break_pending = 1;
    TextChannel file;
    console_io::open_write(file, text_of("result.txt"));
    console_io::write_text(file, cp852("ab"));
    console_io::end_write(file);
    console_io::write_text(console_out, cp852("cd"));
    EXPECT_EQ(file.filled, 2);
    EXPECT_EQ(console_out.filled, 2);
    EXPECT_TRUE(console_io::key_waiting());
    EXPECT_EQ(run_end_mark, RunEndMark::none);
    console_io::close_text(file);
}

// A stop request is marked at the next console or file operation, and at once where the
// console waits: the wait ends without a key (a wait beyond the script would throw).
TEST_F(RunEndMarks, AStopRequestIsMarkedAtTheNextOperationAndEndsAWaitAtOnce) {
    const struct {
        const char* where;
        bool announced_by_a_wait;
        std::function<void()> operation;
    } cases[] = {
        {"a write", false, [] { console_io::write_text(console_out, cp852("x")); }},
        {"a read", false, [] { EXPECT_EQ(console_io::read_int(console_in), 0); }},
        {"clear_screen", false, console_io::clear_screen},
        {"a file's open", false,
         [] {
             TextChannel never;
             console_io::open_write(never, text_of("never.txt"));
             EXPECT_EQ(never.state, console_io::ChannelState::closed);
         }},
        {"line entry that waits", true, [] { EXPECT_EQ(console_io::read_int(console_in), 0); }},
        {"the closing wait", true, console_io::wait_for_key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TearDown();
        SetUp();
        console_io::write_text(console_out, cp852("ab"));
        console_io::end_write(console_out);
        if (c.announced_by_a_wait) {
            terminal.interrupt_with_stop_request();
        } else {
            console_io::detail::stop_requested = 1;
            console_io::detail::host_event_pending = 1;
        }
        c.operation();
        EXPECT_EQ(run_end_mark, RunEndMark::stop_request);
        EXPECT_EQ(screen_row(0), "ab");
        EXPECT_FALSE(std::filesystem::exists("never.txt"));
        expect_nothing_acts_any_more();
    }
}

// A break and a stop request met one after the other (the window closed right after Ctrl-C, or
// Ctrl-C pressed once a stop request is marked): whichever came first, the mark is the break's
// once the end has closed console_out, and the end shows it with "^C". A break marked first is
// not overridden by the stop request; one that comes after the stop request's mark is met at
// the close. (The mark is looked at here, where the run frame reads it: the close marks a
// pending break again, which would hide from what the end shows a stop request's mark put over
// the break's.)
TEST_F(RunEndMarks, ABreakOutranksAStopRequestInEitherOrder) {
    const auto meet_break = [] {
        console_io::detail::break_pending = 1;
        console_io::end_write(console_out);
    };
    const auto meet_stop_request = [] {
        console_io::detail::stop_requested = 1;
        console_io::detail::host_event_pending = 1;
        console_io::write_text(console_out, cp852("34"));
    };
    const struct {
        const char* order;
        std::function<void()> first;
        std::function<void()> second;
        RunEndMark mark_then;  // after both, before the close
    } cases[] = {
        {"a break, then a stop request", meet_break, meet_stop_request, RunEndMark::break_key},
        {"a stop request, then a break", meet_stop_request, meet_break, RunEndMark::stop_request},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        TearDown();
        SetUp();
        console_io::write_text(console_out, cp852("12"));
        c.first();
        c.second();
        EXPECT_STREQ(name_of(run_end_mark), name_of(c.mark_then));
        console_io::detail::close_console_output();
        EXPECT_STREQ(name_of(run_end_mark), name_of(RunEndMark::break_key));
        EXPECT_EQ(screen_row(0), "12");
    }
}

// What bytes written from a clear screen leave on a screen of that many rows, every line ended
// by CR LF and narrower than the screen: its rows, trailing blanks cut, and the cursor's column.
struct Shown {
    std::vector<std::string> rows;
    int cursor_column = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown_by(const std::string& bytes, int screen_rows) {
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes.compare(at, 2, "\r\n") == 0) {
            lines.emplace_back();
            ++at;
        } else {
            lines.back().push_back(bytes[at]);
        }
    }
    Shown shown;
    shown.cursor_column = static_cast<int>(lines.back().size());
    const std::size_t first = lines.size() > static_cast<std::size_t>(screen_rows) ? lines.size() - screen_rows : 0;
    for (std::size_t k = first; k < lines.size(); ++k)
        shown.rows.push_back(lines[k].substr(0, lines[k].find_last_not_of(' ') + 1));
    shown.rows.resize(static_cast<std::size_t>(screen_rows));
    return shown;
}

// The break key among more keys typed ahead than half of what the terminal's input queue
// holds: output that flows takes them in at its first look at the type-ahead, when the
// 2048th byte since the clear is shown with the 16th full buffer of console_out (the first
// look at the clock), so that the break comes in the middle of whichever statement fills that
// buffer.
constexpr std::size_t break_comes_at = 2048;
const std::string keys_with_the_break = std::string(1500, 'a') + "\x03" + std::string(1500, 'b');

// The lines of a listing, entries[1..] each, as the search writes them; the first entry tells
// the line, the others are 1.
std::vector<std::vector<std::int16_t>> listing_lines(const std::vector<int>& entry_counts) {
    std::vector<std::vector<std::int16_t>> lines;
    for (int count : entry_counts) {
        std::vector<std::int16_t> line(static_cast<std::size_t>(count) + 1, 1);
        line[1] = static_cast<std::int16_t>(10 + lines.size());
        lines.push_back(line);
    }
    return lines;
}

std::string listing_bytes(const std::vector<std::vector<std::int16_t>>& lines) {
    std::string bytes;
    for (const auto& line : lines) {
        for (std::size_t j = 1; j < line.size(); ++j) bytes += std::to_string(line[j]) + ", ";
        bytes += "\r\n";
    }
    return bytes;
}

// A break that comes while a statement fills console_out's buffer waits for a statement end:
// the screen shows whole entries and whole line ends, never an entry cut where the buffer
// filled, and the run is marked by the break no later than the next line's first entry. A
// result file holds whole blocks of its lines. The statements of a tally's list line, and list
// lines to the screen and to a result file whose buffers fill together (in an entry, or at
// the CR of a line end, after which the LF goes in too) or apart.
TEST_F(RunEndMarks, ABreakThatComesAsABufferFillsWaitsForTheStatementEnd) {
    // 32 lines of 63 bytes, then the line in which the 2048th byte comes: in its 11th entry,
    // or as the CR of its line end; then more lines.
    std::vector<int> filling_in_an_entry(32, 20);
    filling_in_an_entry.insert(filling_in_an_entry.end(), {20, 20, 20});
    std::vector<int> filling_at_a_line_end(32, 20);
    filling_at_a_line_end.insert(filling_at_a_line_end.end(), {10, 20, 20});
    const struct {
        const char* what;
        std::vector<int> entry_counts;  // of a listing; none for the tally's statements
        std::string file_start;         // written to the result file before the listing
        char byte_that_fills;           // the 2048th byte
    } cases[] = {
        {"a tally's statements, filling in an entry", {}, "", ':'},
        {"a listing, the buffers filling together in an entry", filling_in_an_entry, "", '1'},
        {"a listing, the buffers filling together at a CR", filling_at_a_line_end, "", '\r'},
        {"a listing, the file's buffer filling apart", filling_in_an_entry, std::string(50, 'x'), '1'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        terminal.discard_input();
        terminal.type(keys_with_the_break);
        std::string screen_bytes;
        std::string file_bytes;
        TextChannel file;
        if (c.entry_counts.empty()) {
            // 40 lines of ten entries "NNa:j, ", as print_tallies writes them.
            for (int i = 0; i < 40; ++i) {
                const std::string name = std::to_string(10 + i) + "a";
                for (int j = 0; j < 10; ++j) {
                    console_io::write_text(console_out, text_of(name));
                    console_io::write_char(console_out, ':');
                    console_io::write_int(console_out, j);
                    console_io::write_text(console_out, cp852(", "));
                    console_io::end_write(console_out);
                    screen_bytes += name + ":" + std::to_string(j) + ", ";
                }
                console_io::write_line_end(console_out);
                screen_bytes += "\r\n";
            }
        } else {
            console_io::open_write(file, text_of("result.txt"));
            console_io::write_text(file, text_of(c.file_start));
            console_io::end_write(file);
            const auto lines = listing_lines(c.entry_counts);
            for (const auto& line : lines)
                console_io::write_list_line(console_out, file, line.data(), static_cast<int>(line.size()) - 1, 0,
                                            cp852(", "));
            screen_bytes = listing_bytes(lines);
            file_bytes = c.file_start + screen_bytes;
        }
        ASSERT_EQ(screen_bytes[break_comes_at - 1], c.byte_that_fills);
        EXPECT_TRUE(run_end_mark == RunEndMark::break_key) << name_of(run_end_mark);

        // Where the screen can stand: at a statement end from the break's byte on, up to the
        // end of the first entry of the next line.
        const std::size_t next_line = screen_bytes.find("\r\n", break_comes_at - 1) + 2;
        const std::size_t latest = screen_bytes.find(", ", next_line) + 2;
        const console_io::ScreenModel& screen = console_io::detail::console_screen();
        Shown on_screen;
        for (int r = 0; r < screen.height(); ++r) on_screen.rows.push_back(screen_row(r));
        on_screen.cursor_column = screen.cursor_column();
        bool at_a_statement_end = false;
        for (std::size_t end = break_comes_at; end <= latest && !at_a_statement_end; ++end) {
            const std::string last_two = screen_bytes.substr(end - 2, 2);
            at_a_statement_end = (last_two == ", " || last_two == "\r\n") &&
                                 shown_by(screen_bytes.substr(0, end), screen.height()) == on_screen;
        }
        EXPECT_TRUE(at_a_statement_end) << "the cursor's row: \"" << on_screen.rows[screen.cursor_row()] << "\"";
        if (!file_bytes.empty()) {
            const std::string in_file = scratch.read_file("result.txt");
            EXPECT_EQ(in_file.size() % 128, 0u);
            EXPECT_EQ(in_file, file_bytes.substr(0, in_file.size()));
            // The end of the run leaves the file as it is.
            ::close(file.fd);
        }
    }
}

// Once marked, the file operations that go ahead while an error is pending do nothing either:
// no file is created, and the close writes none of the buffered bytes.
TEST_F(RunEndMarks, OnceMarkedNoFileIsOpenedOrClosed) {
    TextChannel file;
    console_io::open_write(file, text_of("result.txt"));
    console_io::write_text(file, cp852("kept back"));
    run_end_mark = RunEndMark::stop_request;
    console_io::close_text(file);
    EXPECT_EQ(file.state, console_io::ChannelState::writing);
    EXPECT_EQ(std::filesystem::file_size("result.txt"), 0u);
    TextChannel other;
    console_io::open_write(other, text_of("other.txt"));
    EXPECT_FALSE(std::filesystem::exists("other.txt"));
    EXPECT_TRUE(console_io::at_end(file));
    EXPECT_EQ(console_io::pending_io_error, 0);
    run_end_mark = RunEndMark::none;
    console_io::close_text(file);
}

}  // namespace
