// The console's view through its calls, at random: output as the programs write it (lines,
// rows overwritten after a CR or a Backspace, bells, clears, listings longer than the history),
// entries typed with Backspace and Esc, windows narrower, as wide and wider than the screen that
// change their size while an entry waits or output flows, returns from a stop, on terminals
// that answer the position query and one that never does, that keep their rows or rewrap them.
// At every wait for a key the window shows the screen; a return from a stop pushes nothing into
// the scrollback.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "screen/screen_model.hpp"
#include "viewed_console.hpp"

namespace {

using namespace std::chrono_literals;
using console_io::ScreenModel;
using console_io::WindowSize;
using console_io::testing::Answers;
using console_io::testing::OnGrowing;
using console_io::testing::TerminalKind;
using console_io::testing::ViewedConsole;

struct Setting {
    const char* name;
    std::vector<WindowSize> windows;  // the first at the start; the others come by resizes
    TerminalKind kind;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

class ConsoleViewProperty : public ViewedConsole, public ::testing::WithParamInterface<Setting> {
protected:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    WindowSize any_window() {
        const std::vector<WindowSize>& windows = GetParam().windows;
        return windows[static_cast<std::size_t>(pick(0, static_cast<int>(windows.size()) - 1))];
    }

    // Text with every kind of byte the screen shows as a glyph.
    std::string text(int length) {
        std::string bytes;
        for (int i = 0; i < length; ++i) {
            const int kind = pick(0, 12);
            int byte = kind < 7 ? pick(33, 126) : kind < 9 ? pick(128, 255) : kind < 10 ? pick(14, 31) : ' ';
            bytes.push_back(static_cast<char>(byte));
        }
        return bytes;
    }

    // One piece of output, as the programs write it.
    void output() {
        const int kind = pick(0, 99);
        if (kind < 3) {
            console_io::clear_screen();
        } else if (kind < 40) {
            for (int i = pick(1, 30); i > 0; --i) write_line(text(pick(0, 100)));
        } else if (kind < 55) {
            write(text(pick(1, 90)));
        } else if (kind < 65) {
            // Over the row's start again, or back within it: text after the cursor.
            write(text(pick(10, 85)) +
                  (pick(0, 1) == 0 ? "\r" : std::string(static_cast<std::size_t>(pick(1, 4)), '\b')));
        } else if (kind < 70) {
            write("\a" + text(pick(0, 10)));
        } else if (kind < 76) {
            // A row to the window's edge, the cursor after it, on its last character or before,
            // and an entry there.
            const int cells = emulated->columns() * pick(1, 2);
            if (cells < 80) entry(text(cells - 1) + "x" + std::string(static_cast<std::size_t>(pick(0, 2)), '\b'));
        } else if (kind < 79) {
            // A listing too fast for the history, updates coming while it flows.
            for (int chunk = 0; chunk < 4; ++chunk) {
                for (int i = 0; i < ScreenModel::history_rows / 3; ++i) write_line("listed " + text(pick(0, 60)));
                terminal.advance(40ms);
            }
        } else if (kind < 84 && !GetParam().kind.rewraps && GetParam().windows.size() > 1) {
            // The window changes its size while output flows.
            write_line(text(pick(0, 70)));
            const WindowSize size = any_window();
            terminal.set_window_size(size.columns, size.rows);
            console_io::detail::resized = 1;
            console_io::detail::host_event_pending = 1;
            write_line(text(pick(0, 70)));
        } else {
            write_line("");
        }
    }

    // One entry: a prompt (or none), keys with pauses between them, changes of the window's size and a
    // return from a stop while it waits, and Enter.
    void entry() { entry(pick(0, 3) == 0 ? "" : "N: " + text(pick(0, 20))); }
    void entry(const std::string& prompt) {
        write(prompt);
        std::vector<std::string> pieces;
        for (int i = pick(1, 12); i > 0; --i) {
            const int kind = pick(0, 99);
            if (kind < 35) {
                std::string typed;
                for (int k = pick(1, 40); k > 0; --k)
                    typed.push_back(static_cast<char>(pick(0, 3) == 0 ? pick(' ', '~') : pick('0', '9')));
                pieces.push_back(typed);
            } else if (kind < 50) {
                pieces.push_back(std::string(static_cast<std::size_t>(pick(1, 5)), '\x7f'));
            } else if (kind < 55) {
                pieces.push_back("\x1b");
            } else if (kind < 60) {
                // The same keys again after Esc.
                std::string typed;
                for (int k = pick(1, 20); k > 0; --k) typed.push_back(static_cast<char>(pick('a', 'z')));
                for (const std::string& piece : {typed, std::string(), std::string("\x1b"), std::string(), typed})
                    pieces.push_back(piece);
            } else if (kind < 80) {
                pieces.push_back({});
            } else if (kind < 92 && GetParam().windows.size() > 1) {
                type_pieces(pieces);
                pieces.clear();
                const WindowSize size = any_window();
                terminal.interrupt_with_resize(size.columns, size.rows);
                // A terminal that rewraps is shown rewrapping the row the view last painted:
                // the next change waits until the view has painted it again.
                if (GetParam().kind.rewraps) terminal.interrupt_after(1500ms);
            } else if (kind < 97) {
                type_pieces(pieces);
                pieces.clear();
                const bool resized = GetParam().windows.size() > 1 && pick(0, 1) == 0;
                terminal.interrupt_with_continue("\r\n[1]+  Stopped\r\n$ fg\r\nprogram\r\n",
                                                 resized ? std::optional<WindowSize>(any_window()) : std::nullopt);
            }
        }
        pieces.push_back({});
        pieces.push_back("\r");
        type_pieces(pieces);
        enter_line();
    }

    std::mt19937 random_;
};

// Whatever the output, the keys, the window's sizes and the returns from a stop: at every wait
// for a key the window shows the screen as the terminal wraps it, and a return from a stop
// pushes no row into the scrollback.
TEST_P(ConsoleViewProperty, AtEveryWaitTheWindowShowsTheScreen) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        random_.seed(seed);
        start(GetParam().windows.front(), GetParam().kind);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            for (int i = pick(0, 3); i > 0; --i) output();
            entry();
            ASSERT_TRUE(showed_the_model()) << first_mismatch();
            ASSERT_EQ(rows_pushed_by_repaints(), 0);
            ASSERT_EQ(console_io::pending_io_error, 0);
        }
        EXPECT_GT(waits_checked(), 60);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ConsoleViewProperty,
    ::testing::Values(
        Setting{"the_screens_size", {{80, 25}}, {}}, Setting{"narrower", {{40, 25}}, {}},
        Setting{"narrower_backspace_ends_the_wait_to_wrap", {{40, 10}, {30, 8}}, {.backspace_ends_wrap = true}},
        Setting{"wider_and_taller", {{100, 30}}, {}},
        Setting{"resized_keeping_rows", {{80, 25}, {40, 25}, {80, 12}, {33, 9}, {100, 30}}, {}},
        Setting{"resized_keeping_rows_pulling_back",
                {{80, 25}, {40, 25}, {80, 12}, {33, 9}, {100, 30}},
                {.growing = OnGrowing::pulls_rows_back}},
        Setting{
            "resized_never_answering", {{80, 25}, {40, 25}, {80, 12}, {33, 9}, {100, 30}}, {.answers = Answers::never}},
        Setting{"resized_rewrapping", {{80, 25}, {40, 25}, {60, 12}, {33, 9}}, {.rewraps = true}},
        Setting{"resized_rewrapping_never_answering",
                {{80, 25}, {40, 25}, {60, 12}, {33, 9}},
                {.answers = Answers::never, .rewraps = true}}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
