// Line entry as the terminal shows it: the console on a scripted terminal whose bytes a
// terminal emulator shows, in windows narrower, as wide and wider than the screen, after
// resizes, on terminals that answer the position query and on one that never does, and after
// returns from a stop. At every wait for a key the window shows the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "viewed_console.hpp"

namespace {

using namespace std::chrono_literals;
using console_io::WindowSize;
using console_io::testing::Answers;
using console_io::testing::TerminalKind;
using console_io::testing::ViewedConsole;

const std::string wake;  // a signal that wakes the wait: the view is brought up to date
const std::string backspace = "\x7f";
const std::string esc = "\x1b";

class EntryView : public ViewedConsole {};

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

}  // namespace
