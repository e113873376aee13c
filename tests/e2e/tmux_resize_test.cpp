// The window of a real terminal multiplexer (tmux) resized at a prompt or at the closing wait,
// with the cursor on its bottom row (tmux then pulls rows back from its history into a taller
// window) and away from it (tmux adds blank rows): what tmux holds, copied out whole, is the
// shell's history, the program's output and the shell's next line, each once and in order.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_rows.hpp"
#include "terminal_session.hpp"
#include "tmux_server.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

const std::string& closing_line = texts::power_closing_line;
// What the shell writes once the program has ended.
const std::string next_shell_line = "$ next";
// Generous: the listings run under the sanitizers on a loaded machine.
constexpr auto listing_timeout = 60s;

// The copied lines without the empty ones after the last text: the rows of the window below
// the cursor.
Rows held_lines(const std::string& copied) {
    Rows lines = lines_of(copied);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool last_line_is(const std::string& copied, const std::string& line) {
    const Rows lines = held_lines(copied);
    return !lines.empty() && lines.back() == line;
}

// A program run in a tmux pane by a shell script: the shell's history first, the program, then
// the shell's next line. The pane's output also goes to a file, so that a test can wait for
// the program's answer to a resize.
class TmuxRun {
public:
    TmuxRun(const TempDir& dir, const std::string& program) : dir_(dir), tmux_(dir) {
        std::string script;
        for (int line = 1; line <= 30; ++line) script += "echo 'shell output " + std::to_string(line) + "'\n";
        script += "echo '$ " + program + "'\n" + program_path(program) + "\necho '" + next_shell_line +
                  "'\nexec sleep 1000\n";
        dir.write_file("run.sh", script);
        started_ = tmux_.run({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir.path().string(), "sh run.sh"});
        if (started_.status == ExitStatus::exited(0))
            started_ = tmux_.run({"pipe-pane", "-o", "cat >> " + (dir.path() / "pane.out").string()});
    }

    const DetachedResult& started() const { return started_; }
    const TmuxServer& tmux() const { return tmux_; }

    testing::AssertionResult wait_for_last_line(const std::string& line,
                                                std::chrono::milliseconds timeout = default_timeout) const {
        return tmux_.wait_for_copied([&](const std::string& copied) { return last_line_is(copied, line); },
                                     "\"" + line + "\" as the last line", timeout);
    }

    void type(const std::string& text) const {
        tmux_.run({"send-keys", "-l", text});
        tmux_.run({"send-keys", "Enter"});
    }

    // Resizes the window and waits until the pane has written something after it.
    testing::AssertionResult resize(const WindowSize& size) const {
        const auto before = output_size();
        const DetachedResult resized =
            tmux_.run({"resize-window", "-x", std::to_string(size.columns), "-y", std::to_string(size.rows)});
        if (resized.status != ExitStatus::exited(0)) return testing::AssertionFailure() << resized.standard_error;
        return tmux_.wait_for_copied([&](const std::string&) { return output_size() > before; },
                                     "output after the resize");
    }

private:
    std::uintmax_t output_size() const {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(dir_.path() / "pane.out", error);
        return error ? 0 : size;
    }

    const TempDir& dir_;
    TmuxServer tmux_;
    DetachedResult started_;
};

struct TmuxCase {
    const char* name;
    const char* program;
    const char* result_file;  // whose lines the program lists, or nothing
    Entries entries;
    std::vector<WindowSize> at_prompt;
    std::vector<WindowSize> at_closing_wait;
    // What the screen shows of the entries and results, before any listed lines.
    std::string shown_before_listing;
};

TmuxCase compositions_12(const char* name, std::vector<WindowSize> at_prompt, std::vector<WindowSize> at_closing_wait) {
    return {name,
            "compositions",
            "zh4a.txt",
            {{texts::prompt_n, "12"}},
            std::move(at_prompt),
            std::move(at_closing_wait),
            texts::prompt_n + "12\r\n"};
}

// Runs the case in a tmux pane after a shell's history, and checks the copied text after the
// end: the shell's lines as tmux held them at the first prompt, the program's whole output,
// then the shell's next line, right below the closing line.
void run_tmux_case(const TmuxCase& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TmuxRun run(dir, c.program);
    ASSERT_EQ(run.started().status, ExitStatus::exited(0)) << run.started().standard_error;
    ASSERT_TRUE(run.wait_for_last_line(shown(c.entries.front().first)));
    Rows expected = held_lines(run.tmux().copied_text());
    expected.pop_back();
    ASSERT_FALSE(expected.empty());
    for (const WindowSize& size : c.at_prompt) ASSERT_TRUE(run.resize(size));
    for (const auto& [prompt, text] : c.entries) {
        ASSERT_TRUE(run.wait_for_last_line(shown(prompt)));
        run.type(text);
    }
    ASSERT_TRUE(run.wait_for_last_line(closing_line, listing_timeout));
    for (const WindowSize& size : c.at_closing_wait) ASSERT_TRUE(run.resize(size));
    run.tmux().run({"send-keys", "q"});
    ASSERT_TRUE(run.wait_for_last_line(next_shell_line));

    const std::string listed = c.result_file ? dir.read_file(c.result_file) : "";
    Rows output = rows_of_output(c.shown_before_listing + listed + closing_line + "\r\n", 80);
    output.back() = next_shell_line;
    expected.insert(expected.end(), output.begin(), output.end());
    EXPECT_TRUE(same_rows(held_lines(run.tmux().copied_text()), expected));
}

TEST(TmuxResize, AtTheClosingWaitTheCopiedTextHoldsEveryRowOnceInOrder) {
    const TmuxCase cases[] = {
        // A full screen: the cursor waits on the bottom row.
        compositions_12("grown at the closing wait and back", {}, {{35, 80}, {25, 80}}),
        compositions_12("shrunk at the closing wait and back", {}, {{12, 80}, {25, 80}}),
        // The cursor far from the bottom row.
        {"power_product grown and shrunk at the closing wait",
         "power_product",
         nullptr,
         {{texts::prompt_a, "3"}, {texts::prompt_b, "5"}},
         {},
         {{35, 80}, {25, 80}, {12, 80}, {25, 80}},
         texts::prompt_a + "3\r\n" + texts::prompt_b + "5\r\n\r\n3^5=243\r\n\r\n3*5=15\r\n\r\n"},
    };
    for (const TmuxCase& c : cases) run_tmux_case(c);
}

// The prompt on the window's top row, far from its bottom row.
TEST(TmuxResize, AtThePromptTheCopiedTextHoldsEveryRowOnceInOrder) {
    const TmuxCase cases[] = {
        compositions_12("grown at the prompt, then listed", {{35, 80}}, {}),
        compositions_12("listed in a window one row shorter", {{24, 80}}, {}),
        compositions_12("listed in a window one column narrower", {{25, 79}}, {}),
    };
    for (const TmuxCase& c : cases) run_tmux_case(c);
}

// An entry that ran past the screen's last column onto a second row, which tmux joined with
// the prompt's row into one line, while the window widens, narrows and comes back: tmux lays
// that line out again at each width, and the prompt's row must stay whole above the entry's
// rest, never erased with it, and the shell's lines above it stay as they were.
TEST(TmuxResize, AnEntryOnTwoRowsKeepsThePromptsRowThroughChangesOfWidth) {
    TempDir dir;
    TmuxRun run(dir, "power_product");
    ASSERT_EQ(run.started().status, ExitStatus::exited(0)) << run.started().standard_error;
    ASSERT_TRUE(run.wait_for_last_line(shown(texts::prompt_a)));
    Rows expected = held_lines(run.tmux().copied_text());
    expected.pop_back();
    std::string digits;
    for (int i = 0; i < 60; ++i) digits.push_back(static_cast<char>('0' + i % 10));
    const std::string row = texts::prompt_a + digits.substr(0, 55);
    run.tmux().run({"send-keys", "-l", digits});
    ASSERT_TRUE(run.wait_for_last_line(row + digits.substr(55)));
    for (const int columns : {100, 60, 80}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        ASSERT_TRUE(run.resize({25, columns}));
        ASSERT_TRUE(run.wait_for_last_line(digits.substr(55)));
        Rows wanted = expected;
        wanted.push_back(row);
        wanted.push_back(digits.substr(55));
        EXPECT_TRUE(same_rows(held_lines(run.tmux().copied_text()), wanted));
    }
}

}  // namespace
}  // namespace e2e
