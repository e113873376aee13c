// TerminalView: its updates, fed into a terminal emulator, make the terminal show the model.
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "cp852.hpp"
#include "screen_model.hpp"
#include "terminal_view.hpp"

namespace {

using console_io::ScreenModel;
using console_io::TerminalView;

constexpr std::uint8_t colour = 0x07;

// A libvterm terminal that keeps its screen between updates, as a real terminal does.
class EmulatedTerminal {
public:
    EmulatedTerminal(int width, int height) : vt_(vterm_new(height, width)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~EmulatedTerminal() { vterm_free(vt_); }
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    void feed(const std::string& bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        char replies[64];
        while (vterm_output_read(vt_, replies, sizeof replies) > 0) {
        }
    }
    // The character shown in a cell; an empty cell shows a blank.
    char32_t shown(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// Requires every cell and the cursor of the terminal to be those of the model.
void expect_terminal_shows(const EmulatedTerminal& terminal, const ScreenModel& model) {
    int wrong = 0;
    for (int r = 0; r < model.height(); ++r) {
        for (int c = 0; c < model.width(); ++c) {
            std::uint8_t byte = model.row(r)[c].byte;
            char32_t expected = console_io::cp852_glyph[byte];
            char32_t shown = terminal.shown(r, c);
            if (shown != expected && ++wrong <= 5)
                ADD_FAILURE() << "cell " << r << ',' << c << " byte " << int{byte} << " shows U+" << std::hex
                              << static_cast<std::uint32_t>(shown) << ", wanted U+" << static_cast<std::uint32_t>(expected);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(terminal.cursor().row, model.cursor_row());
    EXPECT_EQ(terminal.cursor().col, model.cursor_column());
}

// A model, its view and the terminal the view's updates go to, started by a clear.
class ViewedScreen {
public:
    ViewedScreen(int width, int height) : terminal(width, height) {
        model.reset(width, height, colour);
        view.reset(width, height);
        model.clear();
    }
    // Text goes in as a run, as the console passes its buffer on.
    void put(const std::string& bytes) {
        model.put_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    std::string update() {
        std::string bytes = view.update(model);
        terminal.feed(bytes);
        return bytes;
    }

    ScreenModel model;
    TerminalView view;
    EmulatedTerminal terminal;
};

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
            int kind = pick(0, 9);
            int byte = kind < 6 ? pick(32, 126) : kind < 8 ? pick(128, 255) : kind < 9 ? pick(0, 31) : 127;
            bytes.push_back(static_cast<char>(byte));
        }
        return bytes;
    }

    std::mt19937 random_;
};

struct ScreenSize {
    int width;
    int height;
};

class ViewProperty : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(ViewProperty, AfterEveryUpdateTheTerminalShowsTheModel) {
    const auto [width, height] = GetParam();
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ViewedScreen screen(width, height);
        RandomOutput output(seed);
        for (int batch = 0; batch < 60; ++batch) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            int steps = static_cast<int>(batch % 7) + 1;
            for (int i = 0; i < steps; ++i) output.one_step(screen);
            screen.update();
            expect_terminal_shows(screen.terminal, screen.model);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewProperty,
                         ::testing::Values(ScreenSize{80, 25}, ScreenSize{10, 4}, ScreenSize{40, 25},
                                           ScreenSize{3, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(TerminalView, NothingOfTheModelIsSentBeforeTheFirstClear) {
    ScreenModel model;
    TerminalView view;
    model.reset(80, 25, colour);
    view.reset(80, 25);
    for (char c : std::string("before\r\n")) model.put_char(static_cast<std::uint8_t>(c));
    EXPECT_EQ(view.update(model), "");
}

TEST(TerminalView, EveryGlyphIsShownAsItsCharacter) {
    ViewedScreen screen(16, 17);
    screen.update();
    for (int b = 0; b < 256; ++b) {
        if (b == 7 || b == 8 || b == 10 || b == 13) continue;
        screen.model.put_char(static_cast<std::uint8_t>(b));
    }
    screen.update();
    expect_terminal_shows(screen.terminal, screen.model);
}

TEST(TerminalView, ABellIsSentAsBel) {
    ViewedScreen screen(80, 25);
    screen.update();
    screen.put("\a");
    EXPECT_EQ(screen.update(), "\a");
}

TEST(TerminalView, AnUpdateAfterMuchOutputIsAboutAScreenful) {
    constexpr int width = 80;
    constexpr int height = 25;
    ViewedScreen screen(width, height);
    screen.update();
    std::string line;
    for (int c = 0; c < width - 1; ++c) line.push_back(static_cast<char>(0x80 + c));  // three-byte glyphs mostly
    for (int i = 0; i < 1000; ++i) screen.put(line + "\r\n");
    std::string bytes = screen.update();
    EXPECT_LT(bytes.size(), static_cast<std::size_t>(3 * width * height * 3));
    expect_terminal_shows(screen.terminal, screen.model);
}

TEST(TerminalView, AFewScrollsAreSentAsLineFeeds) {
    ViewedScreen screen(80, 25);
    for (int r = 0; r < 25; ++r) screen.put("row " + std::to_string(r) + (r < 24 ? "\r\n" : ""));
    screen.update();
    screen.put("\r\nnew 1\r\nnew 2\r\nnew 3");
    std::string bytes = screen.update();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
    // Only the rows that came in are painted, not the rows that moved up.
    EXPECT_LT(bytes.size(), 120u);
    expect_terminal_shows(screen.terminal, screen.model);
}

TEST(TerminalView, AfterForgetTheNextUpdateRepaintsWhatTheTerminalLost) {
    ViewedScreen screen(20, 5);
    screen.put("keep this\r\nand this");
    screen.update();
    screen.terminal.feed("\x1b[2J\x1b[3;3Hgarbage");
    screen.view.forget();
    screen.update();
    expect_terminal_shows(screen.terminal, screen.model);
}

TEST(TerminalView, ClearingAnEmptyScreenSendsOnlyTheClear) {
    ViewedScreen screen(80, 25);
    std::string bytes = screen.update();
    EXPECT_LT(bytes.size(), 40u);
    expect_terminal_shows(screen.terminal, screen.model);
}

TEST(TerminalView, AnUnchangedModelSendsNothing) {
    ViewedScreen screen(80, 25);
    screen.put("text\r\nmore");
    screen.update();
    EXPECT_EQ(screen.update(), "");
}

}  // namespace
