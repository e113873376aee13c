// Waits for what the programs show when they wait: a prompt with the cursor behind it, a
// given row, the closing line. Each fails with the screen in its message on time-out.
#pragma once

#include <gtest/gtest.h>
#include <chrono>
#include <string>

#include "terminal_session.hpp"

namespace e2e {

// The prompt, followed by what has been typed so far, stands on the row and the cursor is
// right behind them (a character is one cell, whatever its UTF-8 length).
testing::AssertionResult wait_for_prompt(TerminalSession& run, int row, const std::string& prompt,
                                         const std::string& entry = "");

// wait_for_prompt with nothing typed, then types the entry and Enter.
testing::AssertionResult enter_at(TerminalSession& run, int row, const std::string& prompt, const std::string& entry);

// The row reads exactly the text.
testing::AssertionResult wait_for_row(TerminalSession& run, int row, const std::string& text);

// The closing line stands on the row and the cursor waits at the start of the next one.
testing::AssertionResult wait_for_closing_line(TerminalSession& run, int row, const std::string& closing_line,
                                               std::chrono::milliseconds timeout = default_timeout);

}  // namespace e2e
