// Every key arrives as typed: the break key behind a full type-ahead during a listing, answers
// typed before the program started, Ctrl-C whatever the user's interrupt character, and a
// keystroke that a stop and a continue fall into.
#include "process_watch.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using texts::power_closing_line;
using texts::prompt_a;
using texts::prompt_b;
using texts::prompt_n;

std::vector<std::string> power_rows(const std::string& a, const std::string& b, const std::string& power,
                                    const std::string& product) {
    return {prompt_a + a, prompt_b + b, "", power, "", product, "", power_closing_line};
}

// Keys typed during a listing fill the terminal's input queue (about 4 KB) and more; a Ctrl-C
// typed behind them still stops the listing with "^C" and 255, and the type-ahead is gone.
TEST(KeyEntry, TheBreakKeyWorksBehindAFullTypeAhead) {
    TempDir dir;
    TerminalSession run({program_path("compositions"), {}, dir.path()});
    ASSERT_TRUE(enter_at(run, 0, prompt_n, "50"));
    ASSERT_TRUE(run.wait_for([](const VirtualScreen& screen) { return !screen.contains(shown(prompt_n)); },
                             "the listing past the bottom row"));
    run.type(std::string(12000, 'x'));
    run.type("\x03");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
    EXPECT_TRUE(run.screen().contains("^C")) << run.screen().dump();
    EXPECT_EQ(run.typeahead_at_exit(), "");
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// "5", Enter, "6", Enter typed while the shell still runs `sleep 1`: the terminal's normal
// mode turned each Enter into LF, and the program takes those as Enter.
TEST(KeyEntry, AnswersTypedBeforeTheProgramStartsAreSeparateEntries) {
    TempDir dir;
    TerminalSession run({"/bin/sh", {"-c", "sleep 1; exec " + program_path("power_product")}, dir.path()});
    run.type("5\r6\r");
    ASSERT_TRUE(wait_for_closing_line(run, 7, power_closing_line));
    EXPECT_EQ(top_rows(run.screen(), 8), power_rows("5", "6", "5^6=15625", "5*6=30"));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.typeahead_at_exit(), "q");
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// After `stty intr undef` (or any other interrupt character) Ctrl-C is still the break key,
// and the user's own setting comes back at the end.
TEST(KeyEntry, CtrlCIsTheBreakKeyWhateverTheInterruptCharacter) {
    for (const char* setting : {"undef", "^X"}) {
        SCOPED_TRACE(setting);
        TempDir dir;
        const std::string script =
            std::string("stty intr ") + setting + " && stty -g > before && exec " + program_path("power_product");
        TerminalSession run({"/bin/sh", {"-c", script}, dir.path()});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
        run.type("12");
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a, "12"));
        run.type("\x03");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
        EXPECT_EQ(run.screen().row(0), prompt_a + "12^C");
        std::string before = dir.read_file("before");
        before.erase(before.find_last_not_of('\n') + 1);
        const std::string& after = run.settings_at_exit();
        EXPECT_EQ(after.substr(0, after.find(":ispeed")), before);
    }
}

// A signal that falls between the bytes of arrow-up (its ESC already taken): a stop with the
// rest typed while stopped, then a continue; or a resize. The arrow stays one extended key,
// which line entry ignores, and the entry is 12. The signal goes out as soon as the program
// has read the ESC, well inside the time the decoder waits for the rest; a stop then holds the
// wait, and the rest is taken on the continue however late that comes. (The decoder's time
// runs on the program's clock, which a test in another process cannot step: the unit tests
// of the keyboard step it.)
TEST(KeyEntry, ASignalInsideAKeystrokeDoesNotCutIt) {
    const std::vector<std::pair<const char*, std::function<void(TerminalSession&)>>> signals = {
        {"stop and continue",
         [](TerminalSession& run) {
             run.send_signal(SIGSTOP);
             ASSERT_TRUE(becomes_state(run.pid(), 'T'));
             run.type("[A2\r");
             // Past the decoder's time, however the test is scheduled.
             std::this_thread::sleep_for(100ms);
             run.send_signal(SIGCONT);
         }},
        {"resize",
         [](TerminalSession& run) {
             run.resize(30, 100);
             run.type("[A2\r");
         }},
    };
    for (const auto& [name, signal_inside] : signals) {
        SCOPED_TRACE(name);
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
        run.type("1");
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a, "1"));
        ASSERT_TRUE(run.type_and_wait_until_read("\x1b"));
        signal_inside(run);
        ASSERT_TRUE(enter_at(run, 1, prompt_b, "3"));
        ASSERT_TRUE(wait_for_closing_line(run, 7, power_closing_line));
        EXPECT_EQ(top_rows(run.screen(), 8), power_rows("12", "3", "12^3=1728", "12*3=36"));
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

// Every kind of extended key the terminal sends, typed between "1" and "2" of an entry: each
// sequence is one key, consumed whole however long and ignored by line entry, so the entry is
// 12.
TEST(KeyEntry, EveryExtendedKeyIsOneKeyThatLineEntryIgnores) {
    const std::vector<std::pair<const char*, std::string>> keys = {
        {"arrow up", "\x1b[A"},
        {"arrow left (SS3)", "\x1bOD"},
        {"Home", "\x1b[H"},
        {"End", "\x1b[4~"},
        {"Page Down", "\x1b[6~"},
        {"Delete", "\x1b[3~"},
        {"F1", "\x1bOP"},
        {"F5", "\x1b[15~"},
        {"F12", "\x1b[24~"},
        {"Ctrl+right", "\x1b[1;5C"},
        {"Shift+Tab", "\x1b[Z"},
        {"Alt+x", "\x1bx"},
        {"Alt+1", "\x1b"
                  "1"},
        // Left in the input when an earlier program asked an xterm for its attributes.
        {"device attributes answer, 32 parameter bytes", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
        {"300 parameter bytes", "\x1b[" + std::string(299, '1') + ";~"},
    };
    for (const auto& [name, sequence] : keys) {
        SCOPED_TRACE(name);
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
        run.type("1" + sequence + "2\r");
        ASSERT_TRUE(enter_at(run, 1, prompt_b, "3"));
        ASSERT_TRUE(wait_for_closing_line(run, 7, power_closing_line));
        EXPECT_EQ(top_rows(run.screen(), 8), power_rows("12", "3", "12^3=1728", "12*3=36"));
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    }
}

}  // namespace
}  // namespace e2e
