// The terminal mode that a program sets, read from the terminal while the program waits, and
// the user's own erase character, which still erases.
#include "terminal_mode.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace e2e {
namespace {

using test_support::TempDir;
using texts::power_closing_line;
using texts::prompt_a;
using texts::prompt_b;

// At a prompt (line entry) and at the closing wait; from the default settings, and from a
// user's own settings that are wrong for the program on every point they touch.
TEST(TerminalMode, IsSetWhileTheProgramWaits) {
    for (const char* user_settings : {"", "stty intr ^X -isig inlcr igncr && "}) {
        SCOPED_TRACE(user_settings);
        TempDir dir;
        TerminalSession run({"/bin/sh", {"-c", user_settings + ("exec " + program_path("power_product"))}, dir.path()});
        ASSERT_TRUE(enter_at(run, 0, prompt_a, "3"));
        ASSERT_TRUE(wait_for_prompt(run, 1, prompt_b));
        EXPECT_TRUE(is_program_mode(run.settings_fields())) << "at the B prompt";
        run.type("4\r");
        ASSERT_TRUE(wait_for_closing_line(run, 7, power_closing_line));
        EXPECT_TRUE(is_program_mode(run.settings_fields())) << "at the closing wait";
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    }
}

// After `stty erase ^W` Ctrl-W is the Backspace key of line entry.
TEST(TerminalMode, TheUsersEraseCharacterErases) {
    TempDir dir;
    TerminalSession run({"/bin/sh", {"-c", "stty erase ^W && exec " + program_path("power_product")}, dir.path()});
    ASSERT_TRUE(enter_at(run, 0, prompt_a,
                         "12\x17"
                         "3"));
    ASSERT_TRUE(enter_at(run, 1, prompt_b, "2"));
    ASSERT_TRUE(wait_for_closing_line(run, 7, power_closing_line));
    EXPECT_EQ(top_rows(run.screen(), 8), (std::vector<std::string>{prompt_a + "13", prompt_b + "2", "", "13^2=169", "",
                                                                   "13*2=26", "", power_closing_line}));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
