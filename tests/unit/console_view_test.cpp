// The console and its view on a scripted terminal whose output goes into a terminal emulator:
// a slow terminal never holds output up, the view waits for it before a key is read, and the
// scrollback gets the rows that scrolled off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "console/console_events.hpp"
#include "emulated_terminal.hpp"
#include "scripted_terminal.hpp"
#include "test_support.hpp"
#include "text/cp852.hpp"

namespace {

using namespace std::chrono_literals;
using console_io::testing::EmulatedTerminal;
using console_io::testing::ScriptedConsole;
using test_support::text_of;

class ConsoleView : public ScriptedConsole {
protected:
    // Writes the lines numbered first to first + count - 1.
    static void write_numbered(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            console_io::write_text(console_io::console_out, text_of("line " + std::to_string(i)));
            console_io::write_line_end(console_io::console_out);
        }
    }
    // Writes numbered lines, the terminal's clock going on now and then by more than an
    // update's interval, so that updates come while output flows.
    void write_lines(int count) {
        for (int i = 0; i < count; i += 500) {
            write_numbered(i, std::min(500, count - i));
            if (i + 500 <= count) terminal.advance(40ms);
        }
    }
    // The window takes a new size, and the console is told as by the signal.
    void resize_window(int columns, int rows) {
        terminal.set_window_size(columns, rows);
        emulated.resize(columns, rows);
        console_io::detail::resized = 1;
        console_io::detail::host_event_pending = 1;
    }
    // Row r of the model as the terminal shows it.
    static std::u32string model_row(int r) {
        const console_io::ScreenModel& screen = console_io::detail::console_screen();
        std::u32string row;
        for (int c = 0; c < screen.width(); ++c) row.push_back(console_io::cp852_glyph[screen.row(r)[c].byte]);
        return row;
    }
    static std::u32string line_row(int i) {
        std::u32string row = U"line ";
        for (char digit : std::to_string(i)) row.push_back(static_cast<char32_t>(digit));
        row.resize(80, U' ');
        return row;
    }
    // Window row r as the terminal shows it.
    std::u32string window_row(int r) const {
        std::u32string row;
        for (int c = 0; c < 80; ++c) row.push_back(emulated.shown(r, c));
        return row;
    }
    // The terminal's scrollback, then its window's rows above the cursor's.
    std::vector<std::u32string> held_above_cursor() const {
        std::vector<std::u32string> held = emulated.scrollback();
        for (int r = 0; r < emulated.cursor().row; ++r) held.push_back(window_row(r));
        return held;
    }
    // Whether every row is one of the first `total` numbered lines, in order.
    static ::testing::AssertionResult lines_in_order(const std::vector<std::u32string>& rows, int total,
                                                     const char* what) {
        int next = 0;
        for (const std::u32string& row : rows) {
            while (next < total && !(line_row(next) == row)) ++next;
            if (next >= total)
                return ::testing::AssertionFailure() << "a row " << what << " out of order or not of the output";
            ++next;
        }
        return ::testing::AssertionSuccess();
    }
    void expect_terminal_shows_the_model() {
        emulated.feed(terminal.output());
        terminal.clear_output();
        for (int r = 0; r < 25; ++r) EXPECT_TRUE(window_row(r) == model_row(r)) << "row " << r;
        EXPECT_EQ(emulated.cursor().row, console_io::detail::console_screen().cursor_row());
        EXPECT_EQ(emulated.cursor().col, console_io::detail::console_screen().cursor_column());
    }

    EmulatedTerminal emulated{80, 25};
};

TEST_F(ConsoleView, WhileTheTerminalKeepsUpEveryRowReachesTheScrollback) {
    write_lines(3000);
    console_io::detail::update_view();
    expect_terminal_shows_the_model();
    ASSERT_EQ(emulated.scrollback().size(), 3000u - 24u);
    for (int i = 0; i < 3000 - 24; ++i)
        ASSERT_TRUE(emulated.scrollback()[static_cast<std::size_t>(i)] == line_row(i)) << i;
}

// A terminal that takes 500 bytes at a time: output goes on without a single wait for it, and
// before a key is read the view waits until the terminal shows exactly the model. The rows it
// got into its scrollback are rows of the output, in order.
TEST_F(ConsoleView, ASlowTerminalNeverHoldsOutputUp) {
    terminal.take_at_most(500);
    write_lines(3000);
    EXPECT_EQ(terminal.output_waits(), 0);
    console_io::detail::update_view();
    EXPECT_GT(terminal.output_waits(), 0);
    expect_terminal_shows_the_model();
    EXPECT_TRUE(lines_in_order(emulated.scrollback(), 3000, "pushed"));
}

// A terminal that takes all but the last byte of an update gets that byte with the next try:
// it shows exactly the model, the cursor in its place.
TEST_F(ConsoleView, ATerminalThatTakesAllButTheLastByteGetsItNext) {
    write_lines(30);
    console_io::write_text(console_io::console_out, text_of("prompt: "));
    console_io::end_write(console_io::console_out);
    terminal.take_all_but_the_last_byte_once();
    console_io::detail::update_view();
    expect_terminal_shows_the_model();
}

// Before the first clear the console's bytes go out as they come. Those the terminal has not
// taken by then go out whole before anything of the first update, also where the terminal
// takes a write but for its last byte and then all of the next one: an update made while
// output flows waits behind them.
TEST_F(ConsoleView, BytesWrittenBeforeTheFirstClearGoOutWholeBeforeTheFirstUpdate) {
    // A console not cleared yet, on a terminal that takes nothing for now.
    console_io::detail::detach_console();
    console_io::detail::attach_console(terminal, 80, 25, console_io::testing::utf8_terminal());
    terminal.take_at_most(0);
    const std::string before = "written before the clear\r\n";
    console_io::write_text(console_io::console_out, text_of(before));
    console_io::end_write(console_io::console_out);
    console_io::clear_screen();
    write_numbered(0, 30);
    // More than the console shows between two looks at the clock, an update's interval on.
    terminal.advance(40ms);
    write_numbered(30, 300);
    ASSERT_EQ(terminal.output(), "");
    terminal.take_at_most(std::nullopt);
    terminal.take_all_but_the_last_byte_once();
    console_io::detail::update_view();
    EXPECT_EQ(terminal.output().substr(0, before.size()), before);
    expect_terminal_shows_the_model();
}

// A terminal slower than the output: the update before a wait sends the newest rows that
// scrolled off only as far as the terminal takes them within the view's patience, then the
// screen's rows; it does not hold the program for all of them.
TEST_F(ConsoleView, ASlowTerminalGetsTheNewestRowsOnlyWithinThePatience) {
    terminal.take_at_most(500);
    terminal.wait_for_room_lasts(10ms);
    // All between two updates.
    write_numbered(0, 10000);
    console_io::detail::update_view();
    // Half a second at 500 bytes every 10 ms, and the screen's rows; far less than the
    // 4096 rows' 50 KB.
    EXPECT_LT(terminal.output().size(), 35000u);
    expect_terminal_shows_the_model();
    EXPECT_TRUE(lines_in_order(emulated.scrollback(), 10000, "pushed"));
}

// A terminal whose buffer takes 12 000 bytes at once and which reads 100 bytes every 10 ms,
// as a pseudo-terminal read at 10 000 bytes a second: once its pace shows, the update before a
// wait gives up the rows it would not read within the patience at once, and then sends the
// screen's rows; the next wait sends of the rows that scrolled off only what fits its pace
// from the start. Without the pace the first wait lasted its whole patience and sent every
// byte the terminal took meanwhile.
TEST_F(ConsoleView, ATerminalThatLagsGetsOnlyWhatItReadsWithinThePatience) {
    terminal.take_at_most(100, 12000);
    terminal.wait_for_room_lasts(10ms);
    write_numbered(0, 10000);
    const auto start = terminal.now();
    console_io::detail::update_view();
    EXPECT_LT(terminal.now() - start, 150ms);
    EXPECT_LT(terminal.output().size(), 15000u);
    expect_terminal_shows_the_model();
    EXPECT_TRUE(lines_in_order(emulated.scrollback(), 10000, "pushed"));

    // The next wait, the terminal's buffer read empty meanwhile: the newest rows within a
    // quarter of a second of the terminal's pace, then the screen's, not a buffer's worth.
    terminal.take_at_most(100, 12000);
    write_numbered(10000, 10000);
    console_io::detail::update_view();
    EXPECT_LT(terminal.output().size(), 5000u);
    expect_terminal_shows_the_model();
    EXPECT_TRUE(lines_in_order(emulated.scrollback(), 20000, "pushed"));
}

// What a slow terminal has not taken of an update when the window changes its size is given up
// at the next row: rows formed for the old size would land where the view does not expect
// them. While more rows scroll off than the history holds, the screen's rows are painted again
// in place, from 24 rows up; in a window of 10 rows that would paint over rows of the
// terminal's own, and push the newest rows into its scrollback before the rows that come
// before them.
TEST_F(ConsoleView, RowsFormedForTheOldSizeAreGivenUpAtAResize) {
    write_numbered(0, 5000);
    terminal.advance(40ms);
    write_numbered(5000, 5000);
    // The updates while output flows, the second taken only in part.
    terminal.advance(40ms);
    terminal.take_at_most(60);
    write_numbered(10000, 5000);
    ASSERT_GT(terminal.output().size(), 0u);
    emulated.feed(terminal.output());
    terminal.clear_output();
    terminal.take_at_most(std::nullopt);
    // The window shrinks: what the terminal takes from now on meets the new size.
    resize_window(80, 10);
    write_numbered(15000, 3);
    console_io::write_text(console_io::console_out, text_of("prompt: "));
    console_io::end_write(console_io::console_out);
    console_io::detail::update_view();
    emulated.feed(terminal.output());
    std::u32string cursor_row;
    for (int c = 0; c < 9; ++c) cursor_row.push_back(emulated.shown(emulated.cursor().row, c));
    EXPECT_TRUE(cursor_row == U"prompt:  ") << "the cursor's row does not show the prompt";
    EXPECT_EQ(emulated.cursor().col, 8);
    EXPECT_TRUE(lines_in_order(held_above_cursor(), 15003, "held"));
}

// A resize while the terminal has taken only part of an update, every row still kept: the
// row the terminal was painting is painted again whole and the rest follow it, so that the
// terminal holds every row once, in order, none left out.
TEST_F(ConsoleView, AResizeInTheMiddleOfAnUpdateLeavesNoRowOut) {
    write_numbered(0, 400);
    terminal.advance(40ms);
    // The update while output flows, taken only in part.
    terminal.take_at_most(700);
    write_numbered(400, 300);
    ASSERT_GT(terminal.output().size(), 0u);
    emulated.feed(terminal.output());
    terminal.clear_output();
    terminal.take_at_most(std::nullopt);
    resize_window(80, 30);
    console_io::write_text(console_io::console_out, text_of("prompt: "));
    console_io::end_write(console_io::console_out);
    console_io::detail::update_view();
    emulated.feed(terminal.output());
    const std::vector<std::u32string> held = held_above_cursor();
    ASSERT_EQ(held.size(), 700u);
    for (int i = 0; i < 700; ++i) EXPECT_TRUE(held[static_cast<std::size_t>(i)] == line_row(i)) << i;
}

// A stop met at the closing wait before the view brought the terminal up to date: a
// suspension (SIGTSTP) first shows the screen, the rows that scrolled off in the scrollback,
// and then stops; after it, and after a stop from outside (SIGSTOP) that the program sees
// only as the continue (SIGCONT), the whole screen is painted again over what the shell wrote
// meanwhile, the cursor in its place, and nothing more is pushed into the scrollback.
TEST_F(ConsoleView, AStopShowsTheScreenAndTheReturnPaintsItAgain) {
    // 30 lines and the closing line: lines 0 to 6 have scrolled off.
    std::vector<std::u32string> screen_rows;
    for (int i = 7; i < 30; ++i) screen_rows.push_back(line_row(i));
    screen_rows.push_back(U"Nyomj egy gombot....");
    screen_rows.back().resize(80, U' ');
    screen_rows.emplace_back(80, U' ');
    const std::string shell_lines = "\r\n[1]+  Stopped                 compositions\r\n$ fg\r\ncompositions\r\n";
    for (const bool suspended : {true, false}) {
        SCOPED_TRACE(suspended ? "suspended" : "stopped from outside");
        TearDown();
        SetUp();
        terminal.clear_output();
        EmulatedTerminal shown(80, 25);
        const auto expect_screen_shown = [&] {
            shown.feed(terminal.output());
            terminal.clear_output();
            for (int r = 0; r < 25; ++r)
                EXPECT_TRUE(shown.row(r) == screen_rows[static_cast<std::size_t>(r)]) << "row " << r;
            EXPECT_EQ(shown.cursor().row, 24);
            EXPECT_EQ(shown.cursor().col, 0);
        };
        int stops = 0;
        const auto stopped = [&] {
            ++stops;
            expect_screen_shown();
            ASSERT_EQ(shown.scrollback().size(), 7u);
            for (int i = 0; i < 7; ++i)
                EXPECT_TRUE(shown.scrollback()[static_cast<std::size_t>(i)] == line_row(i)) << i;
            // It scrolls lines 7 to 10 off.
            shown.feed(shell_lines);
        };
        write_numbered(0, 30);
        console_io::write_text(console_io::console_out, text_of("Nyomj egy gombot...."));
        console_io::write_line_end(console_io::console_out);
        if (suspended) {
            terminal.while_suspended(stopped);
            console_io::detail::suspend_requested = 1;
        } else {
            console_io::detail::update_view();
            stopped();
            console_io::detail::continued = 1;
        }
        console_io::detail::host_event_pending = 1;
        terminal.type("q");
        console_io::wait_for_key();
        terminal.while_suspended(nullptr);
        EXPECT_EQ(stops, 1);
        // The end brings the terminal up to date.
        console_io::detail::update_view();
        expect_screen_shown();
        ASSERT_EQ(shown.scrollback().size(), 11u);
        for (int i = 0; i < 11; ++i) EXPECT_TRUE(shown.scrollback()[static_cast<std::size_t>(i)] == line_row(i)) << i;
    }
}

// The break key pressed while the view waits for the terminal ends the wait at once.
TEST_F(ConsoleView, TheBreakKeyEndsTheWaitForTheTerminal) {
    terminal.take_at_most(100);
    terminal.break_at_output_wait(3);
    write_lines(100);
    console_io::detail::update_view();
    EXPECT_EQ(terminal.output_waits(), 3);
    EXPECT_TRUE(console_io::detail::break_pending);
    EXPECT_LE(terminal.output().size(), 300u);
    EXPECT_TRUE(console_io::key_waiting());
}

}  // namespace
