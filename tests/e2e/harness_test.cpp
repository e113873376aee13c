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

ProgramCall shell(const std::string& script, const TempDir& dir) { return {"/bin/sh", {"-c", script}, dir.path()}; }

TEST(HarnessScreen, ShowsRowsCursorAndBellAsTheTerminalWould) {
    TempDir dir;
    TerminalSession run(shell(R"(printf 'line one\r\n  x\a\033[3;5Hszám  '; exec sleep 30)", dir));
    ASSERT_TRUE(run.wait_for_text("szám"));
    EXPECT_EQ(run.screen().row(0), "line one");
    EXPECT_EQ(run.screen().row(1), "  x");
    EXPECT_EQ(run.screen().row(2), "    szám");
    EXPECT_EQ(run.screen().row(3), "");
    EXPECT_EQ(run.screen().cursor(), (Cursor{2, 10}));
    EXPECT_EQ(run.screen().bells(), 1);
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(SIGTERM));
}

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
    TerminalSession run(shell(
        R"(stty -icanon -echo; printf 'ab\033[6n'; r=$(dd bs=1 count=6 2>/dev/null); printf '\r\n%s' "$r" | od -An -c)",
        dir));
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(run.screen().contains("033   [   1   ;   3   R")) << run.screen().dump();
}

TEST(HarnessWait, FailsAtOnceWhenTheProgramEndsFirst) {
    TempDir dir;
    TerminalSession run(shell("printf done; exit 4", dir));
    const testing::AssertionResult result = run.wait_for_text("never");
    EXPECT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("ended (exit 4)"), std::string::npos) << message;
    EXPECT_NE(message.find(" 0|done"), std::string::npos) << message;
}

TEST(HarnessWait, FailsWhenTheTimeRunsOut) {
    TempDir dir;
    TerminalSession run(shell("exec sleep 30", dir));
    EXPECT_FALSE(run.wait_for_text("never", std::chrono::milliseconds(200)));
}

TEST(HarnessKeys, CtrlCBecomesSigint) {
    TempDir dir;
    TerminalSession run(shell("printf ready; exec sleep 30", dir));
    ASSERT_TRUE(run.wait_for_text("ready"));
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(SIGINT));
}

TEST(HarnessStreams, RedirectsStandardOutputAndInput) {
    TempDir dir;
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
    for (const Case& c : {Case{"unchanged", ":", true}, Case{"echo off", "stty -echo", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TerminalSession run(
            shell(std::string(c.settings_change) + "; printf ready; while [ ! -e go ]; do sleep 0.02; done", dir));
        ASSERT_TRUE(run.wait_for_text("ready"));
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
    const DetachedResult result = run_without_terminal(
        shell("if (: </dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty >&2; exit 1; fi", dir));
    EXPECT_EQ(result.status, ExitStatus::exited(1));
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "no-tty\n");
}

// Only the whole line of the form the programs give counts, and its location's hex digits are
// what comes back.
TEST(HarnessFailureLine, TakesOnlyAWholeRuntimeErrorLine) {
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
