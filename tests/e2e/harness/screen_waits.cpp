#include "screen_waits.hpp"

#include "screen_text.hpp"

namespace e2e {

testing::AssertionResult wait_for_prompt(TerminalSession& run, int row, const std::string& prompt,
                                         const std::string& entry) {
    return run.wait_for(
        [&](const VirtualScreen& screen) {
            return screen.row(row) == shown(prompt + entry) && screen.cursor() == Cursor{row, cells(prompt + entry)};
        },
        "prompt \"" + prompt + entry + "\" on row " + std::to_string(row));
}

testing::AssertionResult enter_at(TerminalSession& run, int row, const std::string& prompt, const std::string& entry) {
    testing::AssertionResult prompt_shown = wait_for_prompt(run, row, prompt);
    if (prompt_shown) run.type(entry + "\r");
    return prompt_shown;
}

testing::AssertionResult wait_for_row(TerminalSession& run, int row, const std::string& text) {
    return run.wait_for([&](const VirtualScreen& screen) { return screen.row(row) == text; },
                        "\"" + text + "\" on row " + std::to_string(row));
}

testing::AssertionResult wait_for_closing_line(TerminalSession& run, int row, const std::string& closing_line,
                                               std::chrono::milliseconds timeout) {
    return run.wait_for(
        [&](const VirtualScreen& screen) {
            return screen.row(row) == closing_line && screen.cursor() == Cursor{row + 1, 0};
        },
        "closing line on row " + std::to_string(row), timeout);
}

}  // namespace e2e
