// The cursor position report (ESC [ 6 n) that line entry asks for after a resize, with a
// terminal that answers late, with keys typed while the answer is on its way (Shift+F3, whose
// sequence ESC [ 1 ; 2 R looks like an answer, among them), and with one that never answers:
// no key is lost, no answer reaches the entry or the shell, and a silent terminal is asked once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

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

// power_product's output after the entries of A and B, as the screen shows it.
std::string power_output(const std::string& a, const std::string& b, const std::string& power,
                         const std::string& product) {
    return texts::prompt_a + a + "\r\n" + texts::prompt_b + b + "\r\n\r\n" + power + "\r\n\r\n" + product + "\r\n\r\n";
}
const std::string power_3_5 = power_output("3", "5", "3^5=243", "3*5=15");

// The run shows the entries and results, then the closing line, and has asked once.
void expect_power_run(const TerminalSession& run, const std::string& output) {
    EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()), rows_of_output(output + closing_line + "\r\n", 80)))
        << run.screen().dump();
    EXPECT_EQ(queries_in(run.output()), 1u);
}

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
// often the window changes at the prompts and at the closing wait. The closing wait comes
// within five seconds of the query given up, so it reads the closing key, in case the answer
// still comes.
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
    EXPECT_EQ(run.typeahead_at_exit(), "");
    EXPECT_EQ(queries_in(run.output()), 1u);
    EXPECT_EQ(run.screen().row(0), shown(texts::prompt_a + "3")) << run.screen().dump();
    EXPECT_EQ(run.screen().row(1), shown(texts::prompt_b + "5")) << run.screen().dump();
}

// Esc, then a key 80 ms later, while the answer is on its way: the Esc is the Esc (it clears
// the entry) and the key is a key of its own, at a prompt and in the wait after Enter, where
// the keys wait in the program's own type-ahead. The decoder's wait for the rest of the Esc
// is the only one.
TEST(PositionReport, AnEscAndAKeyLaterAreTwoKeysWhileTheAnswerIsOnItsWay) {
    struct Case {
        const char* name;
        std::string before_esc;
        std::string after_esc;  // 80 ms after the program has read the Esc
        std::string output;
    };
    const Case cases[] = {
        {"at the prompt", "1", "2\r", power_output("2", "3", "2^3=8", "2*3=6")},
        {"in the wait after Enter", "3\r", "5\r", power_3_5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()},
                            {.holds_answers = true, .record_output = true});
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_a));
        run.resize(30, 80);
        ASSERT_TRUE(wait_for_queries(run, 1));
        ASSERT_TRUE(run.type_and_wait_until_read(c.before_esc));
        ASSERT_TRUE(run.type_and_wait_until_read("\x1b"));
        std::this_thread::sleep_for(80ms);
        run.type(c.after_esc);
        ASSERT_TRUE(run.release_answers());
        if (c.after_esc == "2\r") {
            ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_b));
            run.type("3\r");
        }
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
        run.type("q");
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), "q");
        expect_power_run(run, c.output);
    }
}

// An Esc typed just before the terminal's answer comes: the Esc clears the entry, the answer
// is taken out of the input (never shown as text), and the entry is what was typed after.
TEST(PositionReport, AnEscJustBeforeTheAnswerIsTheEsc) {
    for (const auto answer_after : {0ms, 30ms}) {
        SCOPED_TRACE(std::to_string(answer_after.count()) + " ms between the Esc and the answer");
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()},
                            {.holds_answers = true, .record_output = true});
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_a));
        run.resize(30, 80);
        ASSERT_TRUE(wait_for_queries(run, 1));
        ASSERT_TRUE(run.type_and_wait_until_read("1"));
        if (answer_after == 0ms) {
            ASSERT_TRUE(run.release_answers("\x1b"));
        } else {
            ASSERT_TRUE(run.type_and_wait_until_read("\x1b"));
            std::this_thread::sleep_for(answer_after);
            ASSERT_TRUE(run.release_answers());
        }
        run.type("2\r");
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_b));
        run.type("3\r");
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
        run.type("q");
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), "q");
        expect_power_run(run, power_output("2", "3", "2^3=8", "2*3=6"));
    }
}

// A paste while the answer is on its way: the first entry's Enter, then more keys than the
// program's own type-ahead holds (1365 cursor keys, 4095 bytes, and three times as many). No
// key is lost: the wait after Enter stops reading when its room is full, and the rest waits in
// the terminal's queue.
TEST(PositionReport, APasteWhileTheAnswerIsOnItsWayLosesNoKey) {
    for (const int arrows : {1365, 4095}) {
        SCOPED_TRACE(std::to_string(arrows) + " cursor keys");
        std::string paste = "5\r";
        for (int i = 0; i < arrows; ++i) paste += "\x1b[A";
        paste += "7\r";
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()},
                            {.holds_answers = true, .record_output = true});
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_a));
        run.resize(30, 80);
        ASSERT_TRUE(wait_for_queries(run, 1));
        run.type(paste);
        ASSERT_TRUE(run.release_answers());
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
        run.type("q");
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), "q");
        expect_power_run(run, power_output("5", "7", "5^7=78125", "5*7=35"));
    }
}

// The closing wait while the query asked at the last prompt is unanswered (a resize there; the
// answer comes late, as over a slow link): what arrives is read, the answer taken out and the
// wait goes on; the first other key is the closing key, also one typed behind the last Enter
// that the entry took while it awaited the answer, and an answer still to come after it is
// taken out before the run ends. No answer reaches the shell or ends the wait.
TEST(PositionReport, TheClosingWaitTakesOutALateAnswer) {
    struct Case {
        const char* name;
        TerminalOptions options;
        std::string behind_enter;
        std::function<testing::AssertionResult(TerminalSession&)> at_closing_wait;
        std::string left_for_the_shell;
    };
    const TerminalOptions after_2500_ms{.answer_delay = 2500ms, .record_output = true};
    const TerminalOptions held{.holds_answers = true, .record_output = true};
    const Case cases[] = {
        {"the closing key typed behind Enter, the answer after 2.5 s", after_2500_ms, "q",
         [](TerminalSession&) { return testing::AssertionSuccess(); }, ""},
        {"the closing key at the closing wait, the answer after 2.5 s", after_2500_ms, "",
         [](TerminalSession& run) {
             run.type("q");
             return testing::AssertionSuccess();
         },
         ""},
        {"the answer at the closing wait, then a key for the shell", held, "",
         [](TerminalSession& run) {
             testing::AssertionResult read = run.release_answers_and_wait_until_read();
             run.type("q");
             return read;
         },
         "q"},
        {"an Esc just before the answer at the closing wait", held, "",
         [](TerminalSession& run) { return run.release_answers("\x1b"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()}, c.options);
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_a));
        run.type("3\r");
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_b));
        run.resize(30, 80);
        ASSERT_TRUE(wait_for_queries(run, 1));
        run.type("5\r" + c.behind_enter);
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
        ASSERT_TRUE(c.at_closing_wait(run));
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), c.left_for_the_shell);
        expect_power_run(run, power_3_5);
    }
}

}  // namespace
}  // namespace e2e
