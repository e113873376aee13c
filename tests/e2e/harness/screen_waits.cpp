/*
 * Builds each wait from a condition on the screen or the output and a description of it, both
 * handed to the session's wait_for(). The prompt waits check text and cursor together, so a prompt
 * that is only partly written does not count. The functions that type do so only after their
 * prompt has been found, and otherwise return the failed wait, so a test has to check the result
 * before it goes on.
 */
#include "screen_waits.hpp"

#include "screen_text.hpp"

namespace e2e {

testing::AssertionResult wait_for_prompt(TerminalSession& run, int row, const std::string& prompt,
                                         const std::string& entry) {
    return run.wait_for(
        [&](const VirtualScreen& screen) {
            // The row reads back without trailing blanks, so the text is trimmed, but the cursor
            // stands behind the blank, so its column comes from the untrimmed text. "Adja meg a
            // számot(A>=0): " is compared as 24 characters with the cursor at column 25.
            return screen.row(row) == shown(prompt + entry) && screen.cursor() == Cursor{row, cells(prompt + entry)};
        },
        "prompt \"" + prompt + entry + "\" on row " + std::to_string(row));
}

testing::AssertionResult enter_at(TerminalSession& run, int row, const std::string& prompt, const std::string& entry) {
    testing::AssertionResult prompt_shown = wait_for_prompt(run, row, prompt);
    // Enter is sent as CR, the byte a terminal's Enter key gives. After a failed wait nothing is
    // typed.
    if (prompt_shown) run.type(entry + "\r");
    return prompt_shown;
}

// The text is not trimmed here, so one that ends in a blank cannot match a row as read back.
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

testing::AssertionResult wait_for_prompt_at_cursor(TerminalSession& run, const std::string& prompt) {
    return run.wait_for(
        [&](const VirtualScreen& screen) {
            // Row and column come from the same screen that is checked, so the wait also works
            // when scrolling has moved the prompt.
            const Cursor cursor = screen.cursor();
            return screen.row(cursor.row) == shown(prompt) && cursor.column == cells(prompt);
        },
        "prompt \"" + prompt + "\" at the cursor");
}

testing::AssertionResult enter_all(TerminalSession& run, const Entries& entries) {
    for (const auto& [prompt, text] : entries) {
        testing::AssertionResult shown_prompt = wait_for_prompt_at_cursor(run, prompt);
        // Ends at the first prompt that does not come; the entries after it are not typed.
        if (!shown_prompt) return shown_prompt;
        run.type(text + "\r");
    }
    return testing::AssertionSuccess();
}

// Joins the pairs without looking at a screen: {"N: ", "5"} gives "N: 5" and CR LF.
std::string entry_lines(const Entries& entries) {
    std::string lines;
    for (const auto& [prompt, text] : entries) lines += prompt + text + "\r\n";
    return lines;
}

testing::AssertionResult wait_for_closing_line_above_cursor(TerminalSession& run, const std::string& closing_line,
                                                            std::chrono::milliseconds timeout) {
    return run.wait_for(
        [&](const VirtualScreen& screen) {
            const Cursor cursor = screen.cursor();
            // The row test comes first, so that row -1 is not asked for while the cursor is on the
            // top row.
            return cursor.row > 0 && cursor.column == 0 && screen.row(cursor.row - 1) == closing_line;
        },
        "the closing line above the cursor", timeout);
}

testing::AssertionResult wait_for_output_beyond(TerminalSession& run, std::size_t size) {
    // Looks at the recorded output and not at the screen, so bytes that change nothing visible
    // count too. Exactly `size` bytes are not enough.
    return run.wait_for([&](const VirtualScreen&) { return run.output().size() > size; },
                        "output beyond its first " + std::to_string(size) + " bytes");
}

testing::AssertionResult resize_and_wait_for_update(TerminalSession& run, int rows, int columns) {
    run.resize(rows, columns);
    // The mark is the size of the output once resize() has returned; what was recorded up to then
    // does not count as the update.
    return wait_for_output_beyond(run, run.output().size());
}

}  // namespace e2e
