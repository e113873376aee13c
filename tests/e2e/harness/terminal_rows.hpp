// What a terminal holds beside its window: the rows of its scrollback and its window read as
// one history, and the history a shell leaves before a program starts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "virtual_screen.hpp"

namespace e2e {

using Rows = std::vector<std::string>;

// Everything the terminal holds: the rows in its scrollback, then its rows down to the
// cursor's.
Rows scrollback_and_screen(const VirtualScreen& screen);

// Every row of `part` is a row of `whole`, in the same order.
testing::AssertionResult rows_in_order(const Rows& part, const Rows& whole);

// The two are the same rows; otherwise the first row where they part, with a few rows
// around it, instead of thousands of rows.
testing::AssertionResult same_rows(const Rows& got, const Rows& expected);

// What a shell leaves on the terminal before it starts a program: `lines` numbered lines of
// earlier output, then its prompt with the command, ended by the Enter's CR LF.
std::string shell_history(int lines, const std::string& command);

// The rows that a terminal of that size holds in its scrollback after taking the bytes.
Rows scrollback_after(const std::string& bytes, int rows, int columns);

}  // namespace e2e
