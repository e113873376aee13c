// Waits for what the programs show when they wait: a prompt with the cursor behind it, a
// given row, the closing line. Each fails with the screen in its message on time-out.
#pragma once

#include <gtest/gtest.h>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// The prompts a program shows in turn, each with the text to type at it.
using Entries = std::vector<std::pair<std::string, std::string>>;

// The prompt stands on the cursor's row, wherever that is, with the cursor right behind it.
testing::AssertionResult wait_for_prompt_at_cursor(TerminalSession& run, const std::string& prompt);

// For each entry: waits for its prompt at the cursor, then types its text and Enter.
testing::AssertionResult enter_all(TerminalSession& run, const Entries& entries);

// The prompts and entries as the screen shows them, each ended by the echoed CR LF.
std::string entry_lines(const Entries& entries);

// The closing line stands on the row above the cursor, the cursor at the start of its row.
testing::AssertionResult wait_for_closing_line_above_cursor(TerminalSession& run, const std::string& closing_line,
                                                            std::chrono::milliseconds timeout = default_timeout);

// Waits until the program has written more than `size` bytes in all. The session must record
// the output.
testing::AssertionResult wait_for_output_beyond(TerminalSession& run, std::size_t size);

// Gives the window a new size and waits until the program has written something after it
// (its update for the new size). The session must record the output.
testing::AssertionResult resize_and_wait_for_update(TerminalSession& run, int rows, int columns);

}  // namespace e2e
