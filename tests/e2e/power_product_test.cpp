// power_product in a pseudo-terminal: prompts, results, entry errors, the break key, the
// closing wait, redirected streams and the terminal settings after every end.
#include "detached_run.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {
namespace {

using test_support::TempDir;

using texts::prompt_a;
using texts::prompt_b;
const std::string& closing_line = texts::power_closing_line;
// The byte the Enter key sends. Entries typed as string literals spell it "\r".
constexpr char enter = '\r';
constexpr char ctrl_c = '\x03';
constexpr char esc = '\x1b';

// Checks from row `first` itself down to the bottom of the screen, so callers pass the row after
// the last one that may hold text. When `first` is at or past the row count nothing is looked at
// and the answer is true.
bool rows_below_are_empty(const VirtualScreen& screen, int first) {
    for (int row = first; row < screen.rows(); ++row) {
        if (!screen.row(row).empty()) {
            return false;
        }
    }
    return true;
}

// GoogleTest builds a new fixture for each TEST_F, so `dir` is fresh per test but shared by all
// runs inside one. Tests that loop over cases and need a clean folder each time make their own
// TempDir instead.
class PowerProduct : public testing::Test {
protected:
    ProgramCall call() const { return {program_path("power_product"), {}, dir.path()}; }

    // `row` counts from 0. With one row for each entry the closing line stands on row 7: prompts
    // on 0 and 1, the power on 3, the product on 5, and empty rows on 2, 4 and 6. Every extra row
    // at the prompts moves it down by one.
    static testing::AssertionResult wait_for_closing_wait(TerminalSession& run, int row) {
        return wait_for_closing_line(run, row, closing_line);
    }

    TempDir dir;
};

// The same normal run of 2 and 5, with the standard streams left on the terminal or redirected:
// neither redirection changes anything at the console.
TEST_F(PowerProduct, NormalRunShowsResultsAndLeavesTheKeyForTheShell) {
    struct Case {
        const char* name;
        TerminalOptions options;
    };
    // An ASSERT that fails returns from the whole test, so the cases after it do not run. An
    // EXPECT lets the loop go on.
    const Case cases[] = {
        {"streams on the terminal", {}},
        {"standard output to a file", {.stdout_file = "stdout.txt"}},
        {"standard input from /dev/null", {.stdout_file = std::nullopt, .stdin_from_dev_null = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSession run(call(), c.options);
        ASSERT_TRUE(enter_at(run, 0, prompt_a, "2"));
        ASSERT_TRUE(enter_at(run, 1, prompt_b, "5"));
        ASSERT_TRUE(wait_for_closing_wait(run, 7));
        const std::vector<std::string> expected = {
            prompt_a + "2", prompt_b + "5", "", "2^5=32", "", "2*5=10", "", closing_line,
        };
        // Compared while the program still waits. The rows below the closing line are checked only
        // after the exit, when an echoed "q" would show on row 8 and move the cursor off its first
        // column.
        EXPECT_EQ(top_rows(run.screen(), 8), expected);
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_TRUE(rows_below_are_empty(run.screen(), 8)) << run.screen().dump();
        EXPECT_EQ(run.screen().cursor(), (Cursor{8, 0}));
        EXPECT_EQ(run.typeahead_at_exit(), "q");
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
        // The results were just read from the screen, so an empty file proves that they go to the
        // terminal and not to standard output.
        if (c.options.stdout_file) {
            EXPECT_EQ(dir.read_file(*c.options.stdout_file), "");
        }
    }
}

// The closing wait takes no key: every byte of the key is what the shell reads next.
TEST_F(PowerProduct, AnyKeyEndsTheClosingWaitAndStaysWhole) {
    struct Case {
        const char* name;
        std::string key;
    };
    // Keys of three bytes, of two bytes in UTF-8, and of one byte that a terminal in its normal
    // mode turns into a suspend signal.
    const Case cases[] = {
        {"arrow up", "\x1b[A"},
        {"accented letter", "é"},
        {"Ctrl-Z", "\x1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the session, so it is destroyed after it: the folder outlives the
        // program that runs in it.
        TempDir own_dir;
        TerminalSession run({program_path("power_product"), {}, own_dir.path()});
        ASSERT_TRUE(enter_at(run, 0, prompt_a, "2"));
        ASSERT_TRUE(enter_at(run, 1, prompt_b, "5"));
        ASSERT_TRUE(wait_for_closing_wait(run, 7));
        run.type(c.key);
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), c.key);
        EXPECT_TRUE(rows_below_are_empty(run.screen(), 8)) << run.screen().dump();
    }
}

TEST_F(PowerProduct, NegativeEntryAsksAgainAndEnterAloneWaitsOnTheNextRow) {
    TerminalSession run(call());
    // -3 is a well-formed number of the wrong sign: it brings the prompt back, where a malformed
    // entry such as "12x" ends the run with 106.
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "-3"));
    ASSERT_TRUE(wait_for_prompt(run, 1, prompt_a));
    run.type(std::string(1, enter));
    // Enter alone repeats no prompt, so the cursor's move to row 2 is the only sign that it was
    // handled. The 4 is typed after that and lands on a row of its own.
    ASSERT_TRUE(run.wait_for(
        [](const VirtualScreen& screen) {
            return screen.cursor() == Cursor{2, 0};
        },
        "cursor at the start of row 2"));
    run.type("4\r");
    // The repeated prompt and the bare Enter took two rows more than a normal run: B is asked on
    // row 3 instead of 1, and the closing line comes on row 9 instead of 7.
    ASSERT_TRUE(enter_at(run, 3, prompt_b, "3"));
    ASSERT_TRUE(wait_for_closing_wait(run, 9));
    const std::vector<std::string> expected = {
        prompt_a + "-3", shown(prompt_a), "4", prompt_b + "3", "", "4^3=64", "", "4*3=12", "", closing_line,
    };
    EXPECT_EQ(top_rows(run.screen(), 10), expected);
}

TEST_F(PowerProduct, BackspaceAndEscEditTheTypedLine) {
    TerminalSession run(call());
    // 127 and 8 are both Backspace: "156" loses its 6 and its 5.
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "156\x7f\b2"));
    // The B prompt shows that A was accepted, so row 0 is final when it is read.
    ASSERT_TRUE(wait_for_prompt(run, 1, prompt_b));
    EXPECT_EQ(run.screen().row(0), prompt_a + "12");
    run.type("99");
    // The 99 has to be seen first. Otherwise the wait after Esc could be met by the bare prompt
    // from before the typing, and would prove nothing about Esc.
    ASSERT_TRUE(wait_for_row(run, 1, prompt_b + "99"));
    // A lone Esc is told from an escape sequence by the pause after it, so it goes on its own.
    run.type(std::string(1, esc));
    // The bare prompt means Esc dropped the whole entry, not one character.
    ASSERT_TRUE(wait_for_prompt(run, 1, prompt_b));
    run.type("3\r");
    ASSERT_TRUE(wait_for_closing_wait(run, 7));
    EXPECT_EQ(run.screen().row(1), prompt_b + "3");
    EXPECT_EQ(run.screen().row(3), "12^3=1728");
    EXPECT_EQ(run.screen().row(5), "12*3=36");
}

// Results are the low 32 bits read as a signed number. 10^10 is 10000000000; less 2 * 4294967296
// that leaves 1410065408. 2147483647 * 2 is 4294967294, which reads as -2, and 2^31 reads as
// -2147483648.
TEST_F(PowerProduct, ResultsWrapModulo2To32) {
    struct Case {
        std::string a, b, power_line, product_line;
    };
    // 0^0 counts as 1. 3^19 is still below 2^31 and comes out exact, and 2147483647 is the largest
    // entry taken: one more is run-time error 106.
    const Case cases[] = {
        {"0", "0", "0^0=1", "0*0=0"},
        {"5", "0", "5^0=1", "5*0=0"},
        {"0", "5", "0^5=0", "0*5=0"},
        {"3", "5", "3^5=243", "3*5=15"},
        {"3", "19", "3^19=1162261467", "3*19=57"},
        {"2", "31", "2^31=-2147483648", "2*31=62"},
        {"2", "32", "2^32=0", "2*32=64"},
        {"10", "10", "10^10=1410065408", "10*10=100"},
        {"2147483647", "2", "2147483647^2=1", "2147483647*2=-2"},
        {"1", "2147483647", "1^2147483647=1", "1*2147483647=2147483647"},
        // Only the first token of a line counts.
        {"7 8", "2", "7^2=49", "7*2=14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("A \"" + c.a + "\", B \"" + c.b + "\"");
        TempDir own_dir;
        TerminalSession run({program_path("power_product"), {}, own_dir.path()});
        ASSERT_TRUE(enter_at(run, 0, prompt_a, c.a));
        ASSERT_TRUE(enter_at(run, 1, prompt_b, c.b));
        ASSERT_TRUE(wait_for_closing_wait(run, 7));
        EXPECT_EQ(run.screen().row(3), c.power_line);
        EXPECT_EQ(run.screen().row(5), c.product_line);
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    }
}

// The hex location of a "Runtime error" line, or "" when the line is not well formed.
std::string failure_location(const std::string& standard_output) { return failure_line_offset(standard_output, "106"); }

TEST_F(PowerProduct, InvalidEntryEndsWithRuntimeError106) {
    struct Case {
        const char* name;
        std::string a, b;  // b empty: the failure is at A
    };
    // The first case runs twice to show that the location stays the same from run to run.
    // 2147483648 is the smallest number that is too large.
    const Case cases[] = {
        {"letter after digits at A", "12x", ""},
        {"the same again", "12x", ""},
        {"decimal point at B", "2", "1.5"},
        {"beyond 2^31 - 1 at B", "2", "2147483648"},
    };
    // One location per case, in the order of `cases`; the comparisons after the loop go by index.
    std::vector<std::string> locations;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own_dir;
        // With standard output in a file the error line goes there, so the screen must end with
        // the echoed entry.
        TerminalSession run({program_path("power_product"), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
        ASSERT_TRUE(enter_at(run, 0, prompt_a, c.a));
        int failing_row = 0;
        std::string failing_line = prompt_a + c.a;
        if (!c.b.empty()) {
            ASSERT_TRUE(enter_at(run, 1, prompt_b, c.b));
            failing_row = 1;
            failing_line = prompt_b + c.b;
        }
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(106));
        const std::string output = own_dir.read_file("stdout.txt");
        locations.push_back(failure_location(output));
        EXPECT_NE(locations.back(), "") << "standard output: \"" << output << "\"";
        EXPECT_EQ(run.screen().row(failing_row), failing_line) << run.screen().dump();
        EXPECT_TRUE(rows_below_are_empty(run.screen(), failing_row + 1)) << run.screen().dump();
        EXPECT_EQ(run.screen().cursor(), (Cursor{failing_row + 1, 0}));
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
    // Each check site has its own fixed location.
    ASSERT_EQ(locations.size(), 4u);
    // Both failures at B, a malformed number and one out of range, share a location, and it
    // differs from the one at A. Two empty locations would also be equal, but the check in the
    // loop has failed by then.
    EXPECT_EQ(locations[0], locations[1]);
    EXPECT_NE(locations[0], locations[2]);
    EXPECT_EQ(locations[2], locations[3]);
}

TEST_F(PowerProduct, RuntimeErrorLineFollowsTheEchoedLineOnTheTerminal) {
    TerminalSession run(call());
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "12x"));
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(106));
    EXPECT_EQ(run.screen().row(0), prompt_a + "12x");
    // A screen row has no line ending, so CR LF is put back to give the check a whole line, as in
    // the file.
    EXPECT_NE(failure_location(run.screen().row(1) + "\r\n"), "") << run.screen().dump();
    EXPECT_EQ(run.screen().cursor(), (Cursor{2, 0}));
}

// Ctrl-C is the break key; a SIGINT from outside is the same key.
TEST_F(PowerProduct, BreakWhileTypingEndsWith255) {
    struct Case {
        const char* name;
        bool by_key;
    };
    for (const Case c : {Case{"Ctrl-C typed", true}, Case{"SIGINT sent", false}}) {
        SCOPED_TRACE(c.name);
        TempDir own_dir;
        TerminalSession run({program_path("power_product"), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
        run.type("12");
        // A signal does not queue behind typed bytes. Without this wait SIGINT could arrive before
        // the "12" was echoed, and row 0 would not read "12^C".
        ASSERT_TRUE(wait_for_row(run, 0, prompt_a + "12"));
        if (c.by_key) {
            run.type(std::string(1, ctrl_c));
        } else {
            run.send_signal(SIGINT);
        }
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
        // The break shows as ^C even when no key was typed, as in the SIGINT case.
        EXPECT_EQ(run.screen().row(0), prompt_a + "12^C");
        EXPECT_TRUE(rows_below_are_empty(run.screen(), 1)) << run.screen().dump();
        EXPECT_EQ(run.screen().cursor(), (Cursor{1, 0}));
        EXPECT_EQ(own_dir.read_file("stdout.txt"), "");
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

TEST_F(PowerProduct, BreakAtTheClosingWaitEndsWith255AndLeavesNoKey) {
    TerminalSession run(call(), {.stdout_file = "stdout.txt"});
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "2"));
    ASSERT_TRUE(enter_at(run, 1, prompt_b, "5"));
    ASSERT_TRUE(wait_for_closing_wait(run, 7));
    run.type(std::string(1, ctrl_c));
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
    EXPECT_EQ(run.screen().row(7), closing_line);
    EXPECT_EQ(run.screen().row(8), "^C");
    EXPECT_EQ(run.screen().cursor(), (Cursor{9, 0}));
    // Unlike any other key at this wait, Ctrl-C is taken by the program, so the shell finds
    // nothing to read.
    EXPECT_EQ(run.typeahead_at_exit(), "");
    EXPECT_EQ(dir.read_file("stdout.txt"), "");
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// SIGTERM and SIGHUP are the system's stop request: status 255, nothing written of its own.
TEST_F(PowerProduct, StopRequestAtAPromptEndsWith255AndRestoresTheTerminal) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir own_dir;
        TerminalSession run({program_path("power_product"), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
        // A is entered first, so the stop arrives at the second prompt with the run half done.
        ASSERT_TRUE(enter_at(run, 0, prompt_a, "2"));
        ASSERT_TRUE(wait_for_prompt(run, 1, prompt_b));
        run.send_signal(signal);
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
        // The prompt stands bare: a stop request leaves no ^C, which tells it from the break key
        // although both end with 255.
        EXPECT_EQ(run.screen().row(1), shown(prompt_b));
        EXPECT_TRUE(rows_below_are_empty(run.screen(), 2)) << run.screen().dump();
        EXPECT_EQ(own_dir.read_file("stdout.txt"), "");
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

TEST_F(PowerProduct, WithoutATerminalSaysSoAndExits1) {
    const DetachedResult result = run_without_terminal(call());
    EXPECT_EQ(result.status, ExitStatus::exited(1));
    // The text goes to standard error, starts with the program's name and ends with one newline;
    // the comparison is exact, so any rewording must be made here too.
    EXPECT_EQ(result.standard_error, "power_product: no terminal: start it from a terminal window\n");
    EXPECT_EQ(result.standard_output, "");
}

}  // namespace
}  // namespace e2e
