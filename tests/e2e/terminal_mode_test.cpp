// The terminal mode that a program sets, read from the terminal while the program waits, and
// the user's own erase character, which still erases.
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_mode.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace e2e {
namespace {

using test_support::TempDir;

const std::string prompt_a = "Adja meg a számot(A>=0): ";
const std::string prompt_b = "Adja meg a számot(B>=0): ";
const std::string closing_line = "Nyomj egy gombot....";

// At a prompt (line entry) and at the closing wait.
TEST(TerminalMode, IsSetWhileTheProgramWaits) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path()});
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "3"));
    ASSERT_TRUE(wait_for_prompt(run, 1, prompt_b));
    EXPECT_TRUE(is_program_mode(run.settings_fields())) << "at the B prompt";
    run.type("4\r");
    ASSERT_TRUE(wait_for_closing_line(run, 7, closing_line));
    EXPECT_TRUE(is_program_mode(run.settings_fields())) << "at the closing wait";
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// After `stty erase ^W` Ctrl-W is the Backspace key of line entry.
TEST(TerminalMode, TheUsersEraseCharacterErases) {
    TempDir dir;
    TerminalSession run({"/bin/sh", {"-c", "stty erase ^W && exec " + program_path("power_product")}, dir.path()});
    ASSERT_TRUE(enter_at(run, 0, prompt_a, "12\x17" "3"));
    ASSERT_TRUE(enter_at(run, 1, prompt_b, "2"));
    ASSERT_TRUE(wait_for_closing_line(run, 7, closing_line));
    EXPECT_EQ(top_rows(run.screen(), 8),
              (std::vector<std::string>{prompt_a + "13", prompt_b + "2", "", "13^2=169", "", "13*2=26", "", closing_line}));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
