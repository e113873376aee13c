/*
 * Turns terminal contents into lists of rows and compares such lists. Rows come from a screen
 * already in use or from a temporary one fed with given bytes. The two checks stop at the first
 * difference and put it in the failure message.
 */
#include "terminal_rows.hpp"

#include <algorithm>

namespace e2e {

Rows scrollback_and_screen(const VirtualScreen& screen) {
    Rows rows = screen.scrollback();
    // The cursor's row counts from 0 and is included: with the cursor on row 2, rows 0, 1 and 2
    // are added.
    for (int r = 0; r <= screen.cursor().row; ++r) rows.push_back(screen.row(r));
    return rows;
}

testing::AssertionResult rows_in_order(const Rows& part, const Rows& whole) {
    auto next = whole.begin();
    for (std::size_t i = 0; i < part.size(); ++i) {
        next = std::find(next, whole.end(), part[i]);
        if (next == whole.end())
            return testing::AssertionFailure() << "row " << i << " \"" << part[i] << "\" is no later row of the output";
        // Steps past the match, so a row that `part` holds twice must stand twice in `whole`.
        ++next;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult same_rows(const Rows& got, const Rows& expected) {
    if (got == expected) return testing::AssertionSuccess();
    // With both ends given, mismatch stops at the end of the shorter list, so a missing tail parts
    // there.
    const auto parted = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(parted.first - got.begin());
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << got.size() << " rows instead of " << expected.size() << ", parting at row " << at << ":";
    // The index is unsigned, so `at - 3` would wrap below 3. Parting at row 10 shows rows 7 to 13,
    // parting at row 1 rows 0 to 4.
    const std::size_t from = at < 3 ? 0 : at - 3;
    for (std::size_t i = from; i < at + 4 && (i < got.size() || i < expected.size()); ++i) {
        failure << "\n  " << i << ": \"" << (i < got.size() ? got[i] : "(none)") << "\" instead of \""
                << (i < expected.size() ? expected[i] : "(none)") << "\"";
    }
    return failure;
}

std::string shell_history(int lines, const std::string& command) {
    std::string bytes;
    for (int line = 1; line <= lines; ++line) bytes += "shell output " + std::to_string(line) + "\r\n";
    return bytes + "$ " + command + "\r\n";
}

Rows scrollback_after(const std::string& bytes, int rows, int columns) {
    VirtualScreen terminal(rows, columns);
    terminal.feed(bytes);
    return terminal.scrollback();
}

}  // namespace e2e
