// Small helpers for comparing what a test expects with what the screen and files hold.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "virtual_screen.hpp"

namespace e2e {

// A row as the screen reads back: trailing blanks are not there.
std::string shown(const std::string& text);

// Screen cells taken by a UTF-8 text: one per character.
int cells(const std::string& text);

// The rows that output of UTF-8 lines, each ended by CR LF, takes when written from the
// top-left corner of a screen that width: a row for every `columns` characters begun, and
// after a line that fills its last row an empty one (the cursor has wrapped before the line
// end comes); last the empty row that the cursor stands on. Rows as the screen reads back.
std::vector<std::string> rows_of_output(const std::string& output, int columns);

// The first count rows of the screen.
std::vector<std::string> top_rows(const VirtualScreen& screen, std::size_t count);

// Equal texts; otherwise where the two part, instead of printing long texts whole.
testing::AssertionResult same_bytes(const std::string& got, const std::string& expected);

// The second number of the location (four upper-case hex digits) when `text` is exactly a
// "Runtime error" line with the given three-digit error number, the location's first number
// 0000, and CR LF; "" otherwise.
std::string failure_line_offset(const std::string& text, const std::string& number);

}  // namespace e2e
