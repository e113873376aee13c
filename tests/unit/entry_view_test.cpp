// Line entry as the terminal shows it: the console on a scripted terminal whose bytes a
// terminal emulator shows, in windows narrower, as wide and wider than the screen, after
// resizes, on terminals that answer the position query and on one that never does, and after
// returns from a stop. At every wait for a key the window shows the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "viewed_console.hpp"

namespace {

using namespace std::chrono_literals;
using console_io::Clock;
using console_io::WindowSize;
using console_io::testing::Answers;
using console_io::testing::TerminalKind;
using console_io::testing::ViewedConsole;

const std::string wake;  // a while before the next keys: the view is brought up to date
const std::string backspace = "\x7f";
const std::string esc = "\x1b";

class EntryView : public ViewedConsole {
protected:
    // Rows of text, numbered, each of that many cells.
    static void write_rows(int count, int cells) {
        for (int i = 0; i < count; ++i) {
            std::string row = "row " + std::to_string(i) + " ";
            row.resize(static_cast<std::size_t>(cells), static_cast<char>('a' + i % 26));
            write_line(row);
        }
    }
};

// Digits, as many as asked for.
std::string digits(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + i % 10));
    return text;
}

// In a window narrower than the screen, a row that ends at the window's last column leaves
// the terminal waiting to wrap there: the cursor's place after it is the next window row's
// first column, which the view must make exist; a cursor on the row's last character or before
// it is on that window row. Keys typed and rubbed out there, and Backspace back over the
// window's edge, must show as the screen has them, also on a terminal whose Backspace only
// ends the wait to wrap.
TEST_F(EntryView, AnEntryThatFillsTheWindowsRowsShowsAsTheScreen) {
    struct Case {
        const char* name;
        WindowSize window;
        std::string prompt;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"40 characters in 40 columns, one more, rubbed out",
         {40, 25},
         "",
         {digits(40), wake, "x", wake, backspace, wake, "y", wake, backspace, wake, backspace, wake, "z", wake, "\r"}},
        {"a prompt and 37 characters, Backspace first",
         {40, 25},
         "N: ",
         {digits(37), wake, backspace, wake, "x", wake, "y", wake, backspace, wake, backspace, wake, "\r"}},
        {"80 characters in 40 columns: the screen's row wraps too",
         {40, 25},
         "",
         {digits(80), wake, backspace, wake, "x", wake, backspace, wake, "\r"}},
        {"on the window's last row", {40, 3}, "\r\n\r\n", {digits(40), wake, "x", wake, backspace, wake, "\r"}},
        {"two window rows of 30 columns", {30, 25}, "> ", {digits(58), wake, "x", wake, backspace, wake, "\r"}},
        {"the cursor on the row's last character", {40, 25}, digits(40) + "\b", {wake, "x", wake, "\r"}},
        {"the cursor before the row's last two", {40, 25}, digits(40) + "\b\b", {wake, "x", wake, "y", wake, "\r"}},
        {"the cursor before the last of 60", {30, 25}, digits(60) + "\b\b", {wake, "x", wake, "\r"}},
    };
    for (bool backspace_ends_wrap : {false, true}) {
        SCOPED_TRACE(backspace_ends_wrap ? "Backspace ends the wait to wrap" : "Backspace moves left");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            start(c.window, TerminalKind{.backspace_ends_wrap = backspace_ends_wrap});
            write(c.prompt);
            type_pieces(c.keys);
            enter_line();
            EXPECT_TRUE(showed_the_model()) << first_mismatch();
            EXPECT_GE(waits_checked(), 2);
            write("after");
            type_pieces({wake, "\r"});
            enter_line();
            EXPECT_TRUE(showed_the_model()) << first_mismatch();
        }
    }
}

// Esc erases the entry's characters: the view's copy of what the terminal shows must know them
// gone, so that the same characters typed again are sent again (five of them, since a move over
// fewer goes out as the copy's text, which would show them by chance).
TEST_F(EntryView, CharactersTypedAgainAfterEscShow) {
    for (WindowSize window : {WindowSize{80, 25}, WindowSize{100, 30}, WindowSize{40, 25}}) {
        SCOPED_TRACE(std::to_string(window.columns) + " columns");
        start(window);
        write("N: ");
        type_pieces({"12345", wake, esc, wake, "12345", wake, backspace, wake, "5", wake, "\r"});
        enter_line();
        EXPECT_TRUE(showed_the_model()) << first_mismatch();
        EXPECT_EQ(window_row(0), U"N: 12345");
    }
}

// A return from a stop paints the screen's rows from the window's top, as many as fit in it
// whole, wrapped at a narrower window's width: over what the shell wrote, and never more than
// the window holds, so that the terminal pushes none of them into its scrollback.
TEST_F(EntryView, AReturnFromAStopPaintsWhatFitsAndPushesNothing) {
    struct Case {
        const char* name;
        WindowSize window;
        int rows;
        int cells;
        std::optional<WindowSize> window_after_the_stop;
    };
    const Case cases[] = {
        {"a window shorter than the screen", {80, 20}, 30, 20, std::nullopt},
        {"made shorter while stopped", {80, 25}, 30, 20, WindowSize{80, 12}},
        {"a narrower window: rows of two window rows", {40, 10}, 30, 60, std::nullopt},
        {"a narrower window: rows of three window rows and of one", {30, 12}, 30, 75, std::nullopt},
        {"made narrower while stopped", {80, 25}, 30, 50, WindowSize{40, 11}},
        {"a taller window", {80, 30}, 30, 20, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.window);
        write_rows(c.rows, c.cells);
        write("N: ");
        terminal.interrupt_with_continue("^Z\r\n[1]+  Stopped                 program\r\n$ fg\r\nprogram\r\n",
                                         c.window_after_the_stop);
        type_pieces({wake, "5", wake, "\r"});
        enter_line();
        EXPECT_EQ(rows_pushed_by_repaints(), 0);
        EXPECT_TRUE(showed_the_model()) << first_mismatch();
        EXPECT_GE(waits_checked(), 3);
    }
}

// Whether every row of `part` is a row of `whole`, in the same order, each row of `whole` used
// once.
::testing::AssertionResult rows_in_order(const std::vector<std::u32string>& part,
                                         const std::vector<std::u32string>& whole) {
    auto next = whole.begin();
    for (std::size_t i = 0; i < part.size(); ++i) {
        next = std::find(next, whole.end(), part[i]);
        if (next == whole.end())
            return ::testing::AssertionFailure() << "held row " << i << " of " << part.size() << " is no later row";
        ++next;
    }
    return ::testing::AssertionSuccess();
}

// Changes of width while an entry waits, its row ending in column 71 (or 80): in a narrower
// window the terminal cut the row at its edge (keeping its rows) or wrapped it (rewrapping); in
// a wider one it still shows it on two window rows or joined it. Where both would show the
// cursor in the same column, an answer cannot tell them apart; where the row starts on the
// same window row for both, none is needed.
struct WidthChange {
    const char* name;
    WindowSize before;
    std::vector<WindowSize> after;
    int entry_length;
    bool answer_tells = true;
    bool start_known = false;
};
const WidthChange width_changes[] = {
    {"80 columns to 40", {80, 25}, {{40, 25}}, 67},
    {"80 columns to 60", {80, 25}, {{60, 25}}, 67},
    {"40 columns to 80", {40, 25}, {{80, 25}}, 67},
    {"80 columns to 40, the entry to the last column", {80, 25}, {{40, 25}}, 76, false},
    {"80 columns to 40 and back", {80, 25}, {{40, 25}, {80, 25}}, 67, true, true},
};

class EntryAtAChangeOfWidth : public EntryView {
protected:
    // The entry, the window's changes of width while it waits, Enter, and a next entry.
    void enter_across(const WidthChange& change, TerminalKind kind) {
        start(change.before, kind);
        entry = "N: " + digits(change.entry_length);
        write(above + "\r\n" + entry.substr(0, 3));
        type_pieces({entry.substr(3), wake});
        // Changed twice, the window changes its size again while the first answer is awaited
        // (from a terminal that never answers).
        for (WindowSize size : change.after) terminal.interrupt_with_resize(size.columns, size.rows);
        type_pieces({wake, "\r"});
        const auto started = terminal.now();
        enter_line();
        entry_time = terminal.now() - started;
        write("next");
        type_pieces({wake, "\r"});
        enter_line();
    }
    // The rows as the screen showed them.
    std::vector<std::u32string> truth() const {
        return {std::u32string(above.begin(), above.end()), std::u32string(entry.begin(), entry.end()), U"next"};
    }

    // The row written before the prompt's.
    std::string above = "above";
    std::string entry;
    Clock::duration entry_time{};
};

// After a change of width the view paints the entry's row once it knows where it starts. A
// terminal that answers the position query tells it: the answer, with the cursor's column as
// that terminal shows it, is taken at once, and the row is painted once, from its start, the
// row above kept. Where no answer tells, the row is painted whole, once, from a start that
// leaves no part of it above the painting, cut or repeated (the row above may be painted over
// instead).
TEST_F(EntryAtAChangeOfWidth, TheEntrysRowIsPaintedWholeFromWhereItStarts) {
    for (Answers answers : {Answers::position, Answers::never}) {
        SCOPED_TRACE(answers == Answers::position ? "a terminal that answers" : "a terminal that never answers");
        for (bool rewraps : {false, true}) {
            SCOPED_TRACE(rewraps ? "rewrapping" : "keeping its rows");
            for (const WidthChange& change : width_changes) {
                SCOPED_TRACE(change.name);
                enter_across(change, TerminalKind{.answers = answers, .rewraps = rewraps});
                const std::vector<std::u32string> held = held_rows();
                EXPECT_TRUE(rows_in_order(held, truth()));
                EXPECT_EQ(std::count(held.begin(), held.end(), truth()[1]), 1);
                EXPECT_EQ(held.back(), U"next");
                EXPECT_TRUE(showed_the_model()) << first_mismatch();
                if (answers == Answers::position && change.answer_tells) {
                    // Painted once the answer came, not after its time ran out.
                    EXPECT_LT(entry_time, 500ms);
                    EXPECT_EQ(held, truth());
                }
                if (change.start_known) {
                    EXPECT_EQ(held, truth());
                }
            }
        }
    }
}

// The rows, each as wide as the screen at most, as a terminal holds them in a window that
// many columns wide: each wrapped at the window's width, a piece that fills it joined with
// the next (as held_rows gives them).
std::vector<std::u32string> as_held(const std::vector<std::u32string>& rows, int columns) {
    std::vector<std::u32string> held;
    bool continued = false;
    for (const std::u32string& row : rows) {
        for (std::size_t from = 0; from == 0 || from < row.size(); from += static_cast<std::size_t>(columns)) {
            const std::u32string piece = row.substr(from, static_cast<std::size_t>(columns));
            if (continued)
                held.back() += piece;
            else
                held.push_back(piece);
            continued = static_cast<int>(piece.size()) == columns;
        }
    }
    return held;
}

// An entry that ran past the screen's last column onto the next row, which the terminal
// joined with the prompt's as one line, when the window's width changes: a terminal that
// rewraps lays the line out again, the prompt's row then ending inside a window row, and one
// that kept its rows shows them as they were (cut where it narrowed). The prompt's row must
// stay whole above the entry's rest, painted again with it where the line's start is not the
// entry row's: never erased from the entry row's start, nor repeated. A terminal that answers
// tells which it did; one that never answers is painted from the farther start (the row above
// may be painted over instead).
TEST_F(EntryAtAChangeOfWidth, AnEntryPastTheRowsEndKeepsThePromptsRow) {
    for (Answers answers : {Answers::position, Answers::never}) {
        SCOPED_TRACE(answers == Answers::position ? "a terminal that answers" : "a terminal that never answers");
        for (bool rewraps : {false, true}) {
            SCOPED_TRACE(rewraps ? "rewrapping" : "keeping its rows");
            for (int columns : {100, 90, 60, 33}) {
                SCOPED_TRACE(std::to_string(columns) + " columns");
                const WidthChange change{"", {80, 25}, {{columns, 25}}, 97};
                enter_across(change, TerminalKind{.answers = answers, .rewraps = rewraps});
                const std::u32string text(entry.begin(), entry.end());
                const std::vector<std::u32string> screen{U"above", text.substr(0, 80), text.substr(80), U"next"};
                const std::vector<std::u32string> truth = as_held(screen, columns);
                const std::vector<std::u32string> held = held_rows();
                EXPECT_TRUE(showed_the_model()) << first_mismatch();
                EXPECT_TRUE(rows_in_order(held, truth));
                for (std::size_t r = 1; r + 1 < truth.size(); ++r)
                    EXPECT_EQ(std::count(held.begin(), held.end(), truth[r]), 1);
                if (answers == Answers::position) {
                    EXPECT_LT(entry_time, 500ms);
                    EXPECT_EQ(held, truth);
                }
            }
        }
    }
}

// A listing row that ran past the screen's last column, the terminal joining its two rows,
// then a prompt on a row of its own: after a widening only the prompt's row is painted again,
// the listing's rows staying as the terminal shows them, none painted over.
TEST_F(EntryAtAChangeOfWidth, AListingRowPastTheRowsEndAboveThePromptStays) {
    above = "listed " + std::string(93, 'x');
    for (Answers answers : {Answers::position, Answers::never}) {
        SCOPED_TRACE(answers == Answers::position ? "a terminal that answers" : "a terminal that never answers");
        for (bool rewraps : {false, true}) {
            SCOPED_TRACE(rewraps ? "rewrapping" : "keeping its rows");
            for (int columns : {100, 90}) {
                SCOPED_TRACE(std::to_string(columns) + " columns");
                enter_across({"", {80, 25}, {{columns, 25}}, 67}, TerminalKind{.answers = answers, .rewraps = rewraps});
                const std::u32string listed(above.begin(), above.end());
                const std::vector<std::u32string> truth{listed.substr(0, 80), listed.substr(80),
                                                        std::u32string(entry.begin(), entry.end()), U"next"};
                EXPECT_TRUE(showed_the_model()) << first_mismatch();
                EXPECT_EQ(held_rows(), truth);
            }
        }
    }
}

// A terminal that rewraps and never answers, widened while an entry on two window rows waits
// below a row that also took two: the entry's row is painted from the farther start, the last
// window row of the row above, which the terminal had wrapped into from the row before it. The
// row painted there must not be joined with that line, else the next change of width rewraps
// the two together and the entry's row starts where the view cannot know.
TEST_F(EntryAtAChangeOfWidth, AnEntryPaintedFromAGuessedStartJoinsNoRowAbove) {
    for (int second : {33, 40, 60}) {
        SCOPED_TRACE("then " + std::to_string(second) + " columns");
        start({40, 25}, TerminalKind{.answers = Answers::never, .rewraps = true});
        write("listed " + std::string(43, 'x') + "\r\nN: ");
        type_pieces({digits(50), wake});
        terminal.interrupt_with_resize(80, 25);
        // Painted from the guess once no answer came.
        terminal.interrupt_after(1500ms);
        type_pieces({wake});
        terminal.interrupt_with_resize(second, 25);
        terminal.interrupt_after(1500ms);
        type_pieces({wake, "\r"});
        enter_line();
        write("next");
        type_pieces({wake, "\r"});
        enter_line();
        EXPECT_TRUE(showed_the_model()) << first_mismatch();
        EXPECT_EQ(held_rows().back(), U"next");
    }
}

}  // namespace
