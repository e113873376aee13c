// The terminal settings come back on every end: a shell that passes a hangup on and then
// hangs up itself, every signal that ends the process by default, a CPU-time limit during a
// listing, a window far larger than any screen model, and a console that does not fit in the
// memory limit.
#include "process_watch.hpp"
#include "program_texts.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using texts::prompt_a;
using texts::prompt_b;
using texts::prompt_n;

// The programs under test are built with the sanitizers.
#ifdef ZH_PROGRAMS_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// `kill -HUP` of an interactive bash that runs a program: bash passes SIGHUP on to the job,
// then exits, and the hangup of the terminal sends a second SIGHUP while the program ends.
TEST(TerminalRestore, AShellsHangupWhileAProgramRunsLeavesTheSettingsBack) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        TerminalSession shell({"/bin/bash", {"--norc", "--noprofile", "+o", "history", "-i"}, dir.path()});
        ASSERT_TRUE(shell.wait_for_text("bash"));
        shell.type(program_path("power_product") + "\r");
        const pid_t program = child_of(shell.pid());
        ASSERT_GT(program, 0);
        ASSERT_TRUE(wait_for_prompt(shell, 0, prompt_a));
        shell.type("1");
        ASSERT_TRUE(wait_for_prompt(shell, 0, prompt_a, "1"));
        shell.send_signal(SIGHUP);
        shell.wait_exit();
        EXPECT_EQ(shell.settings_once_ended(program), shell.settings_at_start());
    }
}

// Every signal whose default action ends the process and that can be caught: the program dies
// of it with the settings put back.
TEST(TerminalRestore, EveryFatalSignalRestoresTheSettings) {
    const int signals[] = {SIGXCPU, SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,      SIGIO,
                           SIGPWR,  SIGSTKFLT, SIGTRAP, SIGSYS,  SIGRTMIN,  SIGRTMIN + 7, SIGRTMAX};
    for (int signal : signals) {
        SCOPED_TRACE(std::to_string(signal) + " " + strsignal(signal));
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
        run.send_signal(signal);
        EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(signal));
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

// SIGPIPE and SIGXFSZ stay ignored: the entry goes on.
TEST(TerminalRestore, PipeAndFileSizeSignalsAreIgnored) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path()});
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
    run.send_signal(SIGPIPE);
    run.send_signal(SIGXFSZ);
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "3"));
    ASSERT_TRUE(enter_at(run, 1, prompt_b, "3"));
    ASSERT_TRUE(run.wait_for_text("3^3=27"));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// A CPU-time limit reached during a long listing: SIGXCPU ends it with the settings back.
TEST(TerminalRestore, ACpuTimeLimitDuringAListingRestoresTheSettings) {
    TempDir dir;
    const std::string script = "ulimit -S -t 1 && exec " + program_path("compositions");
    TerminalSession run({"/bin/sh", {"-c", script}, dir.path()});
    ASSERT_TRUE(enter_at(run, 0, prompt_n, "50"));
    EXPECT_EQ(run.wait_exit(30s), ExitStatus::killed_by(SIGXCPU));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// A window of 46341 x 46341 cells, whose cell count overflows 32 bits: the screen model is
// capped at 1000 x 1000, so the program starts at once and works as usual.
TEST(TerminalRestore, AHugeWindowGivesACappedScreen) {
    TempDir dir;
    const std::string script = "stty rows 46341 cols 46341 && exec " + program_path("power_product");
    TerminalSession run({"/bin/sh", {"-c", script}, dir.path()});
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "5"));
    ASSERT_TRUE(enter_at(run, 1, prompt_b, "6"));
    ASSERT_TRUE(wait_for_row(run, 3, "5^6=15625"));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// A console that does not fit in the memory limit (a window of 1000 x 1000 cells under a
// limit of 16 MiB of address space): one line on standard error, exit status 1, the terminal's
// settings and screen untouched, no file made. The same limit leaves room for the console of
// an 80 x 25 window.
TEST(TerminalRestore, AConsoleBeyondTheMemoryLimitEndsWithOneLine) {
    if (sanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
    const std::string limit = "ulimit -S -v 16384 && ";
    for (const char* program : {"power_product", "compositions"}) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string script = "stty rows 1000 cols 1000 && " + limit + "exec " + program_path(program);
        TerminalSession run({"/bin/sh", {"-c", script}, dir.path()}, {.record_output = true});
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(1));
        EXPECT_EQ(run.output(), std::string(program) + ": not enough memory\r\n");
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
    TempDir dir;
    TerminalSession run({"/bin/sh", {"-c", limit + "exec " + program_path("power_product")}, dir.path()});
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "2"));
    ASSERT_TRUE(enter_at(run, 1, prompt_b, "5"));
    ASSERT_TRUE(wait_for_row(run, 3, "2^5=32"));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
