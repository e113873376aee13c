// A break or a stop request met by the console or a file marks the run as ending; the mark
// alone ends nothing, and from then on every operation returns at once without acting.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "console.hpp"
#include "number_reading.hpp"
#include "output_pacing.hpp"
#include "scripted_terminal.hpp"
#include "test_support.hpp"
#include "text_file.hpp"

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
        EXPECT_EQ(name_of(run_end_mark), name_of(c.mark_then));
        console_io::detail::close_console_output();
        EXPECT_EQ(name_of(run_end_mark), name_of(RunEndMark::break_key));
        EXPECT_EQ(screen_row(0), "12");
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
