// A terminal left in another state by an earlier program (auto-wrap off, the line-drawing set
// selected, insert mode on, the cursor hidden, colours set, a scroll region in origin mode):
// the program shows exactly what it shows on a fresh terminal, a wrapped result line wrapped,
// letters as letters, the cursor shown at the closing wait and after the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_status.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_waits.hpp"
#include "tally_sample.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

using test_support::TempDir;

struct Shown {
    std::vector<std::string> rows;
    Cursor cursor;
};

// Runs class_tally on a data file whose result lines wrap, in a terminal that took these
// bytes first, up to its closing wait; what it shows then.
Shown tally_screen(const TempDir& dir, const std::string& earlier_output) {
    TerminalSession run({program_path("class_tally"), {}, dir.path()}, {.earlier_output = earlier_output});
    EXPECT_TRUE(wait_for_closing_line_above_cursor(run, texts::tally_closing_line));
    const Shown at_wait{run.screen().all_rows(), run.screen().cursor()};
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_TRUE(run.screen().plain()) << "cells in colours or with attributes";
    run.type("x");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_EQ(run.screen().cursor(), at_wait.cursor);
    return at_wait;
}

TEST(TerminalState, AnEarlierProgramsStateChangesNothingShown) {
    struct State {
        const char* name;
        std::string bytes;
    };
    const std::vector<State> states = {
        {"auto-wrap off", "\x1b[?7l"},
        {"the line-drawing set in G0", "\x1b(0"},
        {"the line-drawing set in G1, shifted out", "\x1b)0\x0e"},
        {"insert mode on", "\x1b[4h"},
        {"the cursor hidden", "\x1b[?25l"},
        {"colours and attributes set", "\x1b[1;4;5;7;31;44m"},
        {"a scroll region in origin mode", "\x1b[5;20r\x1b[?6h"},
        {"all of them", "\x1b[?7l\x1b(0\x1b)0\x0e\x1b[4h\x1b[?25l\x1b[1;4;5;7;31;44m\x1b[5;20r\x1b[?6h"},
    };
    TempDir dir;
    const WrappingTally sample = wrapping_tally();
    dir.write_file("zh2b.txt", sample.pairs);
    const std::string command_line = "$ class_tally\r\n";
    const Shown fresh = tally_screen(dir, command_line);
    ASSERT_EQ(fresh.rows[2], texts::class_tally_opening_rows[2]);
    ASSERT_EQ(fresh.rows[10], sample.class_line.substr(0, 80));
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        const Shown shown = tally_screen(dir, state.bytes + command_line);
        EXPECT_EQ(shown.rows, fresh.rows);
        EXPECT_EQ(shown.cursor, fresh.cursor);
    }
}

}  // namespace
}  // namespace e2e
