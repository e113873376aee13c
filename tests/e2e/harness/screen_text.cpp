/*
 * Brings expected text into the form in which the screen reads back, and explains mismatches
 * briefly. rows_of_output() cuts output at CR LF, and append_rows_of_line() wraps each line at the
 * screen width, counting characters and not bytes. Rows pass through shown(), so that trailing
 * blanks do not make equal rows differ.
 */
#include "screen_text.hpp"

#include <algorithm>

namespace e2e {

// For an empty or all-blank text the search gives npos, and npos + 1 is 0, so the result is "".
std::string shown(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "számot" has 7 bytes and
// gives 6.
int cells(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(),
                                          [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

namespace {

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

void append_rows_of_line(const std::string& line, int columns, std::vector<std::string>& rows) {
    std::string row;
    int used = 0;
    for (char byte : line) {
        // Wraps only when a further character begins, so the continuation bytes of the last
        // character stay in its row. With 3 columns "abcd" gives "abc" and "d", while "abc" gives
        // "abc" and, below, an empty row.
        if (starts_character(byte) && used == columns) {
            rows.push_back(shown(row));
            row.clear();
            used = 0;
        }
        row += byte;
        used += starts_character(byte);
    }
    rows.push_back(shown(row));
    if (used == columns) rows.emplace_back();
}

}  // namespace

std::vector<std::string> rows_of_output(const std::string& output, int columns) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Text after the last CR LF is left out: the row added at the end is always empty.
    for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
        append_rows_of_line(output.substr(start, end - start), columns, rows);
    }
    rows.emplace_back();
    return rows;
}

std::vector<std::string> top_rows(const VirtualScreen& screen, std::size_t count) {
    std::vector<std::string> rows = screen.all_rows();
    // Also pads with empty rows when the screen has fewer than count.
    rows.resize(count);
    return rows;
}

testing::AssertionResult same_bytes(const std::string& got, const std::string& expected) {
    if (got == expected) return testing::AssertionSuccess();
    // With both ends given, the comparison stops at the shorter text, so the offset is valid for
    // both substr() calls: "abc" against "abcd" parts at byte 3.
    const auto [at, ignored] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const auto offset = static_cast<std::size_t>(at - got.begin());
    return testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size()
                                       << ", first difference at byte " << offset << ": \"" << got.substr(offset, 40)
                                       << "\" instead of \"" << expected.substr(offset, 40) << "\"";
}

std::string failure_line_offset(const std::string& text, const std::string& number) {
    const std::string head = "Runtime error " + number + " at 0000:";
    const std::string tail = ".\r\n";
    constexpr std::size_t offset_digits = 4;
    // The exact size leaves room for just four characters between head and tail. "Runtime error
    // 106 at 0000:01AF.\r\n" has 26 + 4 + 3 = 33 bytes and gives "01AF"; with "01af" the result is
    // "".
    if (text.size() != head.size() + offset_digits + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return "";
    const std::string offset = text.substr(head.size(), offset_digits);
    const auto upper_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return std::all_of(offset.begin(), offset.end(), upper_hex) ? offset : "";
}

}  // namespace e2e
