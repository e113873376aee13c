// TerminalView: its updates, fed into a terminal emulator, make the terminal show the model,
// and every row the terminal pushes into its scrollback is a row that scrolled off the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cp852.hpp"
#include "emulated_terminal.hpp"
#include "screen_model.hpp"
#include "terminal_view.hpp"

namespace {

using console_io::Cell;
using console_io::ScreenModel;
using console_io::TerminalView;
using console_io::testing::EmulatedTerminal;

constexpr std::uint8_t colour = 0x07;

struct WindowSize {
    int columns;
    int rows;
};

// A row of cells as the terminal shows it: its glyphs, blank up to the window's width.
std::u32string row_as_shown(const Cell* cells, int width, int window_columns) {
    std::u32string row(static_cast<std::size_t>(window_columns), U' ');
    for (int c = 0; c < std::min(width, window_columns); ++c)
        row[static_cast<std::size_t>(c)] = console_io::cp852_glyph[cells[c].byte];
    return row;
}

// A model, its view and the terminal the view's updates go to, started by a clear. It keeps
// the rows that scrolled off the model, in order, as the terminal's scrollback should hold them.
class ViewedScreen {
public:
    ViewedScreen(int width, int height) : ViewedScreen(width, height, {width, height}) {}
    ViewedScreen(int width, int height, WindowSize window_size)
        : window(window_size), terminal(window_size.columns, window_size.rows) {
        model.reset(width, height, colour);
        view.reset(width, height);
        if (window.columns != width || window.rows != height) view.resize(window.columns, window.rows);
        model.clear();
    }
    // Text goes in as a run, as the console passes its buffer on.
    void put(const std::string& bytes) {
        model.put_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    std::string update(bool with_history = true) {
        if (with_history && whole_model() && model.scrolls() - collected_ <= ScreenModel::history_rows) {
            for (std::uint64_t s = std::max(collected_, model.oldest_kept_scroll()); s < model.scrolls(); ++s)
                scrolled_off.push_back(row_as_shown(model.scrolled_row(s), model.width(), window.columns));
        }
        collected_ = model.scrolls();
        std::string bytes = view.update(model, with_history);
        terminal.feed(bytes);
        return bytes;
    }
    void resize(WindowSize size) {
        window = size;
        terminal.resize(size.columns, size.rows);
        view.resize(size.columns, size.rows);
    }
    bool whole_model() const { return window.columns >= model.width() && window.rows >= model.height(); }

    WindowSize window;
    ScreenModel model;
    TerminalView view;
    EmulatedTerminal terminal;
    std::vector<std::u32string> scrolled_off;

private:
    std::uint64_t collected_ = 0;
};

// Requires the terminal to show the model: the whole of it at the top left of a window as
// large, else whole consecutive rows cut at the window's width with the cursor's row last or
// nearer the top; blank elsewhere, and the cursor on the model's.
void expect_terminal_shows(const ViewedScreen& screen) {
    const ScreenModel& model = screen.model;
    const int rows = std::min(model.height(), screen.window.rows);
    const int columns = std::min(model.width(), screen.window.columns);
    const int first = std::max(0, model.cursor_row() + 1 - rows);
    int wrong = 0;
    for (int r = 0; r < screen.window.rows; ++r) {
        for (int c = 0; c < screen.window.columns; ++c) {
            std::uint8_t byte = r < rows && c < columns ? model.row(first + r)[c].byte : ' ';
            char32_t expected = console_io::cp852_glyph[byte];
            char32_t shown = screen.terminal.shown(r, c);
            if (shown != expected && ++wrong <= 5)
                ADD_FAILURE() << "cell " << r << ',' << c << " byte " << int{byte} << " shows U+" << std::hex
                              << static_cast<std::uint32_t>(shown) << ", wanted U+"
                              << static_cast<std::uint32_t>(expected);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(screen.terminal.cursor().row, model.cursor_row() - first);
    EXPECT_EQ(screen.terminal.cursor().col, std::min(model.cursor_column(), columns - 1));
}

// Random output as the programs produce it: text with every kind of byte, line ends,
// bare control bytes, long runs and now and then a clear.
class RandomOutput {
public:
    explicit RandomOutput(unsigned seed) : random_(seed) {}

    void one_step(ViewedScreen& screen) {
        int kind = pick(0, 99);
        if (kind < 2) {
            screen.model.clear();
        } else if (kind < 10) {
            int lines = pick(1, 3 * screen.model.height());
            for (int i = 0; i < lines; ++i) screen.put(text(pick(0, 2 * screen.model.width())) + "\r\n");
        } else if (kind < 40) {
            screen.put("\r\n");
        } else if (kind < 50) {
            static constexpr char moves[] = {7, 8, 10, 13};
            screen.put(std::string(1, moves[pick(0, 3)]));
        } else {
            screen.put(text(pick(1, screen.model.width() + 5)));
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string text(int length) {
        std::string bytes;
        for (int i = 0; i < length; ++i) {
            int kind = pick(0, 12);
            int byte = kind < 6    ? pick(32, 126)
                       : kind < 8  ? pick(128, 255)
                       : kind < 9  ? pick(0, 31)
                       : kind < 10 ? 127
                                   : ' ';
            bytes.push_back(static_cast<char>(byte));
        }
        return bytes;
    }

    std::mt19937 random_;
};

struct Sizes {
    int width;
    int height;
    WindowSize window;
};

class ViewProperty : public ::testing::TestWithParam<Sizes> {};

TEST_P(ViewProperty, TheTerminalShowsTheModelAndItsScrollbackHoldsTheRowsThatScrolledOff) {
    const Sizes sizes = GetParam();
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ViewedScreen screen(sizes.width, sizes.height, sizes.window);
        RandomOutput output(seed);
        for (int batch = 0; batch < 60; ++batch) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            int steps = static_cast<int>(batch % 7) + 1;
            for (int i = 0; i < steps; ++i) output.one_step(screen);
            // Now and then an update as while the terminal lags: without the history rows.
            screen.update(batch % 11 != 10);
            expect_terminal_shows(screen);
            if (screen.whole_model()) {
                ASSERT_EQ(screen.terminal.scrollback(), screen.scrolled_off);
            } else {
                ASSERT_TRUE(screen.terminal.scrollback().empty());
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewProperty,
                         ::testing::Values(Sizes{80, 25, {80, 25}}, Sizes{10, 4, {10, 4}}, Sizes{40, 25, {40, 25}},
                                           Sizes{3, 2, {3, 2}}, Sizes{10, 4, {15, 7}}, Sizes{10, 4, {12, 4}},
                                           Sizes{10, 4, {10, 6}}, Sizes{10, 4, {7, 3}}, Sizes{10, 4, {10, 2}},
                                           Sizes{10, 4, {4, 4}}),
                         [](const auto& instance) {
                             const Sizes& s = instance.param;
                             return std::to_string(s.width) + "x" + std::to_string(s.height) + "_in_" +
                                    std::to_string(s.window.columns) + "x" + std::to_string(s.window.rows);
                         });

TEST(TerminalView, EveryGlyphIsShownAsItsCharacter) {
    ViewedScreen screen(16, 17);
    screen.update();
    for (int b = 0; b < 256; ++b) {
        if (b == 7 || b == 8 || b == 10 || b == 13) continue;
        screen.model.put_char(static_cast<std::uint8_t>(b));
    }
    screen.update();
    expect_terminal_shows(screen);
}

TEST(TerminalView, ABellIsSentAsBel) {
    ViewedScreen screen(80, 25);
    screen.update();
    screen.put("\a");
    EXPECT_EQ(screen.update(), "\a");
}

// Many rows scrolled off: with the history the update is their text, each after CR LF, and
// about a screenful; without it, about a screenful.
TEST(TerminalView, AnUpdateAfterMuchOutputIsItsRowsAsText) {
    constexpr int width = 80;
    constexpr int height = 25;
    std::string line;
    for (int c = 0; c < width - 1; ++c) line.push_back(static_cast<char>(0x80 + c));  // three-byte glyphs mostly
    std::string line_as_text;
    for (char byte : line) TerminalView::append_glyph(line_as_text, static_cast<std::uint8_t>(byte));
    for (bool with_history : {true, false}) {
        SCOPED_TRACE(with_history ? "with history" : "without history");
        ViewedScreen screen(width, height);
        screen.update();
        for (int i = 0; i < 1000; ++i) screen.put(line + "\r\n");
        std::string bytes = screen.update(with_history);
        std::size_t screenful = 2 * height * (line_as_text.size() + 10);
        std::size_t history = with_history ? 1000 * (line_as_text.size() + 2) : 0;
        EXPECT_LT(bytes.size(), history + screenful);
        expect_terminal_shows(screen);
        EXPECT_EQ(screen.terminal.scrollback(), with_history ? screen.scrolled_off : std::vector<std::u32string>{});
    }
}

TEST(TerminalView, AFewScrollsAreSentAsLineFeeds) {
    ViewedScreen screen(80, 25);
    for (int r = 0; r < 25; ++r) screen.put("row " + std::to_string(r) + (r < 24 ? "\r\n" : ""));
    screen.update();
    screen.put("\r\nnew 1\r\nnew 2\r\nnew 3");
    std::string bytes = screen.update();
    EXPECT_EQ(bytes, "\r\nnew 1\r\nnew 2\r\nnew 3");
    expect_terminal_shows(screen);
    EXPECT_EQ(screen.terminal.scrollback(), screen.scrolled_off);
}

// Rows that scroll off between two updates reach the scrollback only after they show their
// final text, also the row that was still being written at the last update.
TEST(TerminalView, ARowLeavesTheTopOnlyWithItsFinalText) {
    ViewedScreen screen(20, 3);
    screen.put("first\r\nsec");
    screen.update();
    screen.put("ond\r\nthird\r\nfourth\r\nfifth");
    screen.update();
    ASSERT_EQ(screen.terminal.scrollback().size(), 2u);
    EXPECT_EQ(screen.terminal.scrollback(), screen.scrolled_off);
    expect_terminal_shows(screen);
}

// A row that the model continued past its last column goes on without a cursor move, on the
// screen and where it scrolls in at the bottom, so the terminal joins the two rows.
TEST(TerminalView, AContinuedRowGoesOnWithoutACursorMove) {
    const std::string long_line = std::string(20, 'a') + "bbb";
    for (const char* before : {"", "1\r\n2\r\n3\r\n4\r\n"}) {
        SCOPED_TRACE(before);
        ViewedScreen screen(20, 5);
        screen.put(before);
        screen.update();
        screen.put(long_line + "\r\nnext");
        std::string bytes = screen.update();
        EXPECT_NE(bytes.find(long_line), std::string::npos) << bytes;
        expect_terminal_shows(screen);
        EXPECT_EQ(screen.terminal.scrollback(), screen.scrolled_off);
    }
}

TEST(TerminalView, BlanksBetweenWordsGoOutAsBlanks) {
    ViewedScreen screen(80, 25);
    screen.update();
    screen.put("a b  c\r\n" + std::string("x") + std::string(30, ' ') + "y");
    std::string bytes = screen.update();
    EXPECT_NE(bytes.find("a b  c\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("x\x1b[30Cy"), std::string::npos) << bytes;
}

TEST(TerminalView, AfterForgetTheNextUpdateRepaintsInPlace) {
    ViewedScreen screen(20, 5);
    screen.put("keep this\r\nand this");
    screen.update();
    screen.terminal.feed("\x1b[2J\x1b[3;3Hgarbage");
    screen.view.forget();
    screen.update();
    expect_terminal_shows(screen);
    EXPECT_TRUE(screen.terminal.scrollback().empty());
}

// A resize repaints in place and pushes nothing into the scrollback; back at the model's
// size the whole model shows again, and scrolling in a taller window scrolls the model's
// rows, pushing true rows.
TEST(TerminalView, AResizeRepaintsInPlace) {
    ViewedScreen screen(10, 4);
    screen.put("one\r\ntwo\r\nthree\r\nfour and more");
    screen.update();
    for (WindowSize size :
         {WindowSize{6, 2}, WindowSize{10, 4}, WindowSize{14, 9}, WindowSize{3, 4}, WindowSize{10, 4}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        screen.resize(size);
        std::size_t pushed_by_the_terminal = screen.terminal.scrollback().size();
        screen.update();
        expect_terminal_shows(screen);
        EXPECT_EQ(screen.terminal.scrollback().size(), pushed_by_the_terminal);
    }
    screen.resize({14, 9});
    screen.update();
    const std::size_t pushed_before = screen.terminal.scrollback().size();
    screen.put("\r\nfive\r\nsix");
    screen.update();
    expect_terminal_shows(screen);
    ASSERT_EQ(screen.terminal.scrollback().size(), pushed_before + 2);
    EXPECT_EQ(screen.terminal.scrollback().back().substr(0, 5), U"three");
}

TEST(TerminalView, ClearingAnEmptyScreenSendsOnlyTheClear) {
    ViewedScreen screen(80, 25);
    std::string bytes = screen.update();
    EXPECT_LT(bytes.size(), 40u);
    expect_terminal_shows(screen);
}

TEST(TerminalView, AnUnchangedModelSendsNothing) {
    ViewedScreen screen(80, 25);
    screen.put("text\r\nmore");
    screen.update();
    EXPECT_EQ(screen.update(), "");
}

// Handing the terminal back after a taller window leaves the whole window scrolling and the
// cursor where it was.
TEST(TerminalView, ReleaseGivesTheWholeWindowBack) {
    ViewedScreen screen(10, 4, {10, 8});
    screen.put("ab\r\ncd");
    screen.update();
    screen.terminal.feed(screen.view.release(screen.model));
    expect_terminal_shows(screen);
    screen.terminal.feed("\r\n\r\n\r\n\r\n\r\n\r\n\r\nz");
    EXPECT_EQ(screen.terminal.cursor().row, 7);
}

}  // namespace
