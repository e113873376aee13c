// The cursor position report (ESC [ 6 n) that line entry asks for after a resize, with a
// terminal that answers late, with keys typed while the answer is on its way (Shift+F3, whose
// sequence ESC [ 1 ; 2 R looks like an answer, among them), and with one that never answers:
// no key is lost, no answer reaches the entry or the shell, and a silent terminal is asked once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "exit_status.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_rows.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

const std::string position_query = "\x1b[6n";
const std::string shift_f3 = "\x1b[1;2R";
const std::string& closing_line = texts::power_closing_line;

std::size_t queries_in(const std::string& output) {
    std::size_t count = 0;
    for (std::size_t at = output.find(position_query); at != std::string::npos;
         at = output.find(position_query, at + 1))
        ++count;
    return count;
}

testing::AssertionResult wait_for_queries(TerminalSession& run, std::size_t count) {
    return run.wait_for([&](const VirtualScreen&) { return queries_in(run.output()) >= count; },
                        std::to_string(count) + " position queries");
}

// power_product's output after A = 3 and B = 5, as the screen shows it.
const std::string power_3_5 = texts::prompt_a + "3\r\n" + texts::prompt_b + "5\r\n\r\n3^5=243\r\n\r\n3*5=15\r\n\r\n";

struct LateAnswerCase {
    const char* name;
    const char* program;
    const char* result_file;  // whose lines the program lists, or nothing
    std::string prompt;
    // Typed at once when the query has gone out, before the answer comes.
    std::string keys;
    // What the screen shows of the entries and results, before any listed lines.
    std::string shown_before_listing;
};

// The terminal answers 300 ms after the query. Keys typed meanwhile all count, in order, and
// the answer is taken out of them: the entry holds only what was typed, the listing and the
// closing wait come as usual, and the key that ends the wait is what the shell gets.
TEST(PositionReport, ALateAnswerLosesNoKeyAndReachesNeitherTheEntryNorTheShell) {
    const LateAnswerCase cases[] = {
        {"compositions, 12 typed", "compositions", "zh4a.txt", texts::prompt_n, "12\r", texts::prompt_n + "12\r\n"},
        {"compositions, Shift+F3 and 12 typed", "compositions", "zh4a.txt", texts::prompt_n, shift_f3 + "12\r",
         texts::prompt_n + "12\r\n"},
        {"power_product, both entries typed", "power_product", nullptr, texts::prompt_a, "3\r5\r", power_3_5},
        {"power_product, Shift+F3 inside the first entry", "power_product", nullptr, texts::prompt_a,
         "3" + shift_f3 + "\r5\r", power_3_5},
    };
    for (const LateAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TerminalSession run({program_path(c.program), {}, dir.path()}, {.answer_delay = 300ms, .record_output = true});
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, c.prompt));
        run.resize(30, 80);
        ASSERT_TRUE(wait_for_queries(run, 1));
        run.type(c.keys);
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
        run.type("q");
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), "q");
        const std::string listed = c.result_file ? dir.read_file(c.result_file) : "";
        EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()),
                              rows_of_output(c.shown_before_listing + listed + closing_line + "\r\n", 80)))
            << run.screen().dump();
        EXPECT_EQ(queries_in(run.output()), 1u);
    }
}

// An entry that ends the run (not a number: run-time error 106) takes the late answer first,
// so that it never reaches the shell.
TEST(PositionReport, AnEntryThatEndsTheRunTakesTheAnswerFirst) {
    TempDir dir;
    TerminalSession run({program_path("compositions"), {}, dir.path()},
                        {.answer_delay = 300ms, .stdout_file = "stdout.txt", .record_output = true});
    ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_n));
    run.resize(30, 80);
    ASSERT_TRUE(wait_for_queries(run, 1));
    run.type("x\r");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(106));
    EXPECT_EQ(run.typeahead_at_exit(), "");
    EXPECT_TRUE(dir.read_file("stdout.txt").starts_with("Runtime error 106 at ")) << dir.read_file("stdout.txt");
}

// A Shift+F3 typed while a query is outstanding is a key, ignored; the terminal's own answer
// that comes after it is still taken as the answer, so a resize at the next prompt asks again.
TEST(PositionReport, AnAnswerAfterShiftF3IsStillTaken) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path()},
                        {.answer_delay = 300ms, .record_output = true});
    ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_a));
    run.resize(30, 80);
    ASSERT_TRUE(wait_for_queries(run, 1));
    run.type(shift_f3 + "3\r");
    ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_b));
    run.resize(25, 80);
    ASSERT_TRUE(wait_for_queries(run, 2));
    run.type("5\r");
    ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
    run.type("q");
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.typeahead_at_exit(), "q");
    EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()), rows_of_output(power_3_5 + closing_line + "\r\n", 80)))
        << run.screen().dump();
    EXPECT_EQ(queries_in(run.output()), 2u);
}

// A terminal that never answers: the entry that asked still ends soon after Enter (it waits
// for the answer a second at most), and the terminal is asked nothing more in the run, however
// often the window changes at the prompts and at the closing wait.
TEST(PositionReport, ASilentTerminalIsAskedOnce) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path()},
                        {.answers_queries = false, .record_output = true});
    ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_a));
    run.resize(30, 80);
    ASSERT_TRUE(wait_for_queries(run, 1));
    run.type("3\r");
    // A second for the answer, and slack for a loaded machine.
    ASSERT_TRUE(run.wait_for(
        [](const VirtualScreen& screen) {
            const Cursor cursor = screen.cursor();
            return screen.row(cursor.row) == shown(texts::prompt_b) && cursor.column == cells(texts::prompt_b);
        },
        "the B prompt soon after Enter", 4s));
    ASSERT_TRUE(resize_and_wait_for_update(run, 20, 80));
    ASSERT_TRUE(resize_and_wait_for_update(run, 25, 70));
    run.type("5\r");
    ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
    ASSERT_TRUE(resize_and_wait_for_update(run, 30, 80));
    run.type("q");
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.typeahead_at_exit(), "q");
    EXPECT_EQ(queries_in(run.output()), 1u);
    EXPECT_EQ(run.screen().row(0), shown(texts::prompt_a + "3")) << run.screen().dump();
    EXPECT_EQ(run.screen().row(1), shown(texts::prompt_b + "5")) << run.screen().dump();
}

}  // namespace
}  // namespace e2e
