// The harness itself, proven on /bin/sh scripts before it is trusted with the real programs.
#include "detached_run.hpp"
#include "screen_text.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <csignal>

namespace e2e {
namespace {

using test_support::TempDir;

// The script runs with the scratch directory as its current folder, so relative file names in it
// land there. Scripts that end in `exec sleep 30` replace the shell with sleep, so a signal sent
// to the program ends sleep itself and shows in the exit status.
ProgramCall shell(const std::string& script, const TempDir& dir) { return {"/bin/sh", {"-c", script}, dir.path()}; }

TEST(HarnessScreen, ShowsRowsCursorAndBellAsTheTerminalWould) {
    TempDir dir;
    // The sleep keeps the program alive while the screen is checked; the test then ends it with
    // SIGTERM.
    TerminalSession run(shell(R"(printf 'line one\r\n  x\a\033[3;5Hszám  '; exec sleep 30)", dir));
    ASSERT_TRUE(run.wait_for_text("szám"));
    EXPECT_EQ(run.screen().row(0), "line one");
    EXPECT_EQ(run.screen().row(1), "  x");
    EXPECT_EQ(run.screen().row(2), "    szám");
    EXPECT_EQ(run.screen().row(3), "");
    // ESC [ 3;5 H counts from 1, so writing starts at row 2, column 4 counted from 0. "szám" and
    // two blanks take six columns, which puts the cursor at column 10, though row() shows no
    // trailing blanks.
    EXPECT_EQ(run.screen().cursor(), (Cursor{2, 10}));
    EXPECT_EQ(run.screen().bells(), 1);
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(SIGTERM));
}

// The script exits right after its last echo, so output may still wait in the terminal at that
// moment. wait_exit() has to bring all of it to the screen before the rows are checked.
TEST(HarnessScreen, KeepsEveryByteWrittenBeforeTheProgramEnded) {
    TempDir dir;
    TerminalSession run(
        shell(R"(read x; i=0; while [ $i -lt 300 ]; do echo "line $i $x"; i=$((i+1)); done; exit 3)", dir));
    run.type("hi\r");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(3));
    EXPECT_EQ(run.screen().row(23), "line 299 hi") << run.screen().dump();
    EXPECT_EQ(run.screen().cursor(), (Cursor{24, 0}));
}

TEST(HarnessScreen, AnswersTheProgramsCursorPositionQuery) {
    TempDir dir;
    // With -icanon dd gets the answer without waiting for a newline, and with -echo the answer is
    // not also printed by the terminal. After "ab" the cursor is in column 3 counted from 1, so
    // the answer is ESC [1;3R, exactly the six bytes dd reads; od then makes them visible.
    TerminalSession run(shell(
        R"(stty -icanon -echo; printf 'ab\033[6n'; r=$(dd bs=1 count=6 2>/dev/null); printf '\r\n%s' "$r" | od -An -c)",
        dir));
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(run.screen().contains("033   [   1   ;   3   R")) << run.screen().dump();
}

// A terminal that answers late: a key typed once the query has gone out comes before the
// answer; an answer still on its way when the program ends is left for the shell.
TEST(HarnessScreen, AnswersLateOrNever) {
    TempDir dir;
    // Seven bytes: the typed key and the six of the answer ESC [1;1R.
    const std::string read_two_answers =
        R"(stty -icanon -echo; printf '\033[6n'; r=$(dd bs=1 count=7 2>/dev/null); printf '\r\n%s' "$r" | od -An -c)";
    {
        TerminalSession run(shell(read_two_answers, dir),
                            {.answer_delay = std::chrono::milliseconds(200), .record_output = true});
        // The query has to be seen in the recorded output before the key is typed. The key then
        // has the 200 ms delay in which to arrive ahead of the answer.
        ASSERT_TRUE(run.wait_for(
            [&](const VirtualScreen&) { return run.output().find("\033[6n") != std::string::npos; }, "the query"));
        run.type("k");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_TRUE(run.screen().contains("k 033   [   1   ;   1   R")) << run.screen().dump();
    }
    {
        // This program exits without reading, so the delayed answer ends up in the input queue,
        // where typeahead_at_exit() finds it.
        TerminalSession run(shell(R"(printf 'ab\033[6n'; exit 0)", dir),
                            {.answer_delay = std::chrono::milliseconds(200)});
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), "\033[1;3R");
    }
    {
        // A terminal that does not answer leaves the queue empty.
        TerminalSession run(shell(R"(printf 'ab\033[6n'; exit 0)", dir), {.answers_queries = false});
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), "");
    }
}

// Rows written before the program starts, some of them already in the scrollback; a taller
// window takes them back or adds blank rows, and a shorter one pushes them again.
TEST(HarnessScreen, GrowsAsTheTerminalItActsFor) {
    std::string earlier;
    for (int line = 1; line <= 30; ++line) earlier += "line " + std::to_string(line) + "\r\n";
    earlier += "ready";
    for (OnGrowing growing : {OnGrowing::adds_blank_rows, OnGrowing::pulls_rows_back}) {
        const bool pulls = growing == OnGrowing::pulls_rows_back;
        SCOPED_TRACE(pulls ? "pulls rows back" : "adds blank rows");
        TempDir dir;
        TerminalSession run(shell("exec sleep 30", dir), {.growing = growing, .earlier_output = earlier});
        EXPECT_EQ(run.screen().scrollback().size(), 6u);
        EXPECT_EQ(run.screen().row(24), "ready");
        run.resize(30, 80);
        EXPECT_EQ(run.screen().rows_pulled_back(), pulls ? 5 : 0);
        EXPECT_EQ(run.screen().row(0), pulls ? "line 2" : "line 7");
        EXPECT_EQ(run.screen().cursor(), (Cursor{pulls ? 29 : 24, 5}));
        EXPECT_EQ(run.screen().scrollback().size(), pulls ? 1u : 6u);
        run.resize(25, 80);
        EXPECT_EQ(run.screen().row(0), "line 7");
        EXPECT_EQ(run.screen().scrollback().size(), 6u);
        EXPECT_EQ(run.screen().scrollback().back(), "line 6");
        run.send_signal(SIGTERM);
        EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(SIGTERM));
    }
}

TEST(HarnessScreen, SeesTheCursorHiddenAndColouredCells) {
    TempDir dir;
    // The `read x` holds the script between its two halves, so the plain screen can be checked
    // before Enter lets the colour and the hidden cursor through.
    TerminalSession run(shell(R"(printf 'plain'; read x; printf '\033[?25l\033[31mred\033[0m'; exec sleep 30)", dir));
    ASSERT_TRUE(run.wait_for_text("plain"));
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_TRUE(run.screen().plain());
    run.type("\r");
    ASSERT_TRUE(run.wait_for_text("red"));
    EXPECT_FALSE(run.screen().cursor_visible());
    // The final ESC [0m affects later text alone; the cells of "red" keep their colour, and one
    // such cell is enough to make plain() false.
    EXPECT_FALSE(run.screen().plain());
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(SIGTERM));
}

TEST(HarnessWait, FailsAtOnceWhenTheProgramEndsFirst) {
    TempDir dir;
    TerminalSession run(shell("printf done; exit 4", dir));
    // The text can no longer come once the program has ended, so the wait must fail with the exit
    // status and the screen in its message instead of using up its time.
    const testing::AssertionResult result = run.wait_for_text("never");
    EXPECT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("ended (exit 4)"), std::string::npos) << message;
    EXPECT_NE(message.find(" 0|done"), std::string::npos) << message;
}

TEST(HarnessWait, FailsWhenTheTimeRunsOut) {
    TempDir dir;
    TerminalSession run(shell("exec sleep 30", dir));
    // Here the program is still running, so the time limit is what ends the wait.
    EXPECT_FALSE(run.wait_for_text("never", std::chrono::milliseconds(200)));
}

TEST(HarnessKeys, CtrlCBecomesSigint) {
    TempDir dir;
    TerminalSession run(shell("printf ready; exec sleep 30", dir));
    ASSERT_TRUE(run.wait_for_text("ready"));
    // Byte 3 is the terminal's usual interrupt character. The terminal turns it into SIGINT for
    // the foreground program, hence a death by signal and not an exit code.
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(SIGINT));
}

TEST(HarnessStreams, RedirectsStandardOutputAndInput) {
    TempDir dir;
    // Standard input is /dev/null, so read meets the end at once and x stays empty, giving
    // "read:.". Writing to /dev/tty still reaches the terminal although standard output goes to a
    // file, and standard error stays on the screen.
    TerminalSession run(shell("read x; echo \"read:$x.\" >/dev/tty; echo to-stdout; echo to-stderr >&2", dir),
                        {.stdout_file = "out.txt", .stdin_from_dev_null = true});
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.screen().row(0), "read:.");
    EXPECT_EQ(run.screen().row(1), "to-stderr");
    EXPECT_FALSE(run.screen().contains("to-stdout"));
    EXPECT_EQ(dir.read_file("out.txt"), "to-stdout\n");
}

// The script waits for the file "go", so the key is surely typed before it ends.
TEST(HarnessSettings, SeesChangedSettingsAndTheKeyLeftInTheQueue) {
    struct Case {
        const char* name;
        const char* settings_change;
        bool settings_kept;
    };
    // The ":" command does nothing, so the settings at the end must equal those at the start;
    // `stty -echo` must make them differ.
    for (const Case& c : {Case{"unchanged", ":", true}, Case{"echo off", "stty -echo", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TerminalSession run(
            shell(std::string(c.settings_change) + "; printf ready; while [ ! -e go ]; do sleep 0.02; done", dir));
        ASSERT_TRUE(run.wait_for_text("ready"));
        // The script does not read its input, so the key stays queued until the end, whichever
        // settings are in force.
        run.type("k");
        dir.write_file("go", "");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.settings_at_exit() == run.settings_at_start(), c.settings_kept) << run.settings_at_start() << "\n"
                                                                                      << run.settings_at_exit();
        EXPECT_EQ(run.typeahead_at_exit(), "k");
    }
}

TEST(HarnessDetached, RunsWithoutAControllingTerminal) {
    TempDir dir;
    // Opening /dev/tty fails for a process without a controlling terminal. The subshell confines
    // that failure and its error message is discarded, so "no-tty" is all that standard error may
    // hold.
    const DetachedResult result = run_without_terminal(
        shell("if (: </dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty >&2; exit 1; fi", dir));
    EXPECT_EQ(result.status, ExitStatus::exited(1));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "no-tty\n");
}

// Only the whole line of the form the programs give counts, and its location's hex digits are
// what comes back.
TEST(HarnessFailureLine, TakesOnlyAWholeRuntimeErrorLine) {
    // An empty offset means the line must be refused. The first case alone fits; the others each
    // break one thing: the error number, the part before the colon, capital hex digits, their
    // count of four, the CR before the LF, nothing after the line, or there being a line at all.
    const struct {
        const char* text;
        const char* offset;
    } cases[] = {
        {"Runtime error 106 at 0000:00A3.\r\n", "00A3"}, {"Runtime error 002 at 0000:00A3.\r\n", ""},
        {"Runtime error 106 at 0001:00A3.\r\n", ""},     {"Runtime error 106 at 0000:00a3.\r\n", ""},
        {"Runtime error 106 at 0000:0A3.\r\n", ""},      {"Runtime error 106 at 0000:00A3.\n", ""},
        {"Runtime error 106 at 0000:00A3.\r\nmore", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure_line_offset(c.text, "106"), c.offset);
    }
}

}  // namespace
}  // namespace e2e
