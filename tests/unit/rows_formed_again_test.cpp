// Rows that scrolled off too fast for the view are formed again from the console's recent
// output before a wait. Past the room the recent output has (about 0.6 MB at 80 by 25), whatever
// shape the rows have, the terminal then shows the screen and the cursor as byte-by-byte
// put_char leaves them, and its scrollback ends with the newest rows that scrolled off, as
// put_char leaves them, in order: every row written after the last line end that the recent
// output still holds, but for those still on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/console_events.hpp"
#include "emulated_terminal.hpp"
#include "scripted_terminal.hpp"
#include "test_support.hpp"
#include "text/cp852.hpp"

namespace {

using console_io::ScreenModel;
using console_io::testing::EmulatedTerminal;
using console_io::testing::ScriptedConsole;
using test_support::text_of;

constexpr int width = 80;
constexpr int height = 25;
// More than the recent output keeps at 80 by 25.
constexpr std::size_t past_the_room = 1'000'000;

// Lines of a listing, numbered from `first`, so that no two rows are alike.
std::string listed_lines(int first, int count) {
    std::string bytes;
    for (int line = first; line < first + count; ++line) bytes += "line " + std::to_string(line) + "\r\n";
    return bytes;
}

// Rows of `weight` bytes each: the row's text written over with CR again and again before its
// line end, as a progress count does.
std::string byte_heavy_rows(std::size_t weight) {
    std::string bytes;
    for (int row = 0; bytes.size() < past_the_room; ++row) {
        const std::string name = "row " + std::to_string(row);
        const std::string done = name + " done\r\n";
        std::string steps;
        for (int step = 0; steps.size() + done.size() < weight; ++step)
            steps += name + " step " + std::to_string(step) + "\r";
        bytes += steps + done;
    }
    return bytes;
}
std::string rows_of_200_bytes() { return byte_heavy_rows(200); }
std::string rows_of_400_bytes() { return byte_heavy_rows(400); }

// One row written over with CR, with no line feed at all.
std::string a_row_overwritten_by_cr() {
    std::string bytes;
    for (int count = 0; bytes.size() < past_the_room; ++count) bytes += "\rstatus " + std::to_string(count);
    return bytes;
}

// Lines ended by a lone LF: each goes on in the column where the one before ended, wrapping at
// the last column. Their text is written over with BS again and again, so that the recent
// output holds fewer of their rows than the history. A CR LF after every 500th.
std::string lf_only_lines() {
    std::string bytes;
    for (int line = 0; bytes.size() < past_the_room; ++line) {
        const std::string text = "lf " + std::to_string(line);
        bytes += text;
        for (int again = 0; again < 30; ++again) bytes += std::string(text.size(), '\b') + text;
        bytes += "\n";
        if (line % 500 == 499) bytes += "\r\n";
    }
    return bytes;
}

// Short listed lines, as a listing writes them, past the room.
std::string short_lines() {
    std::string bytes;
    for (int first = 0; bytes.size() < past_the_room; first += 1000) bytes += listed_lines(first, 1000);
    return bytes;
}

// What goes past the room, and how many listed lines follow it after a CR LF.
struct Shape {
    const char* name;
    std::string (*past_the_room)();
    int lines_after;
};
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

std::string ascii(const std::u32string& row) {
    std::string text;
    for (char32_t c : row) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class RowsFormedAgain : public ScriptedConsole, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override {
        ScriptedConsole::SetUp();
        reference.reset(width, height, 0x07);
        reference.clear();
    }
    // The bytes go to console_out as texts of up to 255 bytes, and into the reference one by
    // one. The terminal's clock stands still: no update comes while they flow.
    void write(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 255)
            console_io::write_text(console_io::console_out, text_of(bytes.substr(at, 255)));
        for (char c : bytes) reference.put_char(static_cast<std::uint8_t>(c));
    }
    // The update before a wait, as the terminal shows it.
    void update_before_a_wait() {
        console_io::detail::update_view();
        emulated.feed(terminal.output());
        terminal.clear_output();
    }
    static std::u32string row_of(const console_io::Cell* cells) {
        std::u32string row;
        for (int c = 0; c < width; ++c) row.push_back(console_io::cp852_glyph[cells[c].byte]);
        return row;
    }
    // The terminal shows the reference's screen and cursor, and its scrollback ends with at
    // least `least` of the reference's newest rows that scrolled off, in order, and holds no
    // other row.
    void expect_rows_as_put_char_leaves_them(std::size_t least) {
        for (int r = 0; r < height; ++r)
            ASSERT_EQ(ascii(emulated.row(r)), ascii(row_of(reference.row(r)))) << "window row " << r;
        ASSERT_EQ(emulated.cursor().row, reference.cursor_row());
        ASSERT_EQ(emulated.cursor().col, reference.cursor_column());
        const std::vector<std::u32string>& held = emulated.scrollback();
        ASSERT_GE(held.size(), least) << "rows formed again";
        ASSERT_LE(held.size(), reference.scrolls() - reference.oldest_kept_scroll());
        for (std::size_t back = 1; back <= held.size(); ++back)
            ASSERT_EQ(ascii(held[held.size() - back]),
                      ascii(row_of(reference.scrolled_row(reference.scrolls() - back))))
                << back << " rows back of " << held.size();
    }

    ScreenModel reference;
    EmulatedTerminal emulated{width, height};
};

TEST_P(RowsFormedAgain, PastTheRoomTheScrollbackEndsWithTheNewestRowsAsPutCharLeavesThem) {
    const Shape shape = GetParam();
    // More rows than the view takes between two updates, and more bytes than wait to go onto
    // the screen at once: from the second piece the model takes in on, rows are skipped.
    write(listed_lines(0, 30000));
    write(shape.past_the_room());
    write("\r\n" + listed_lines(100000, shape.lines_after));
    update_before_a_wait();
    expect_rows_as_put_char_leaves_them(
        static_cast<std::size_t>(std::min(ScreenModel::history_rows, std::max(0, shape.lines_after - (height - 1)))));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowsFormedAgain,
                         ::testing::Values(Shape{"RowsOf200Bytes", rows_of_200_bytes, 100},
                                           Shape{"RowsOf400Bytes", rows_of_400_bytes, 100},
                                           // After it, fewer lines than the rows above the
                                           // cursor: none of them scrolls off, and the screen's
                                           // rows above them are not known.
                                           Shape{"ARowOverwrittenByCrThen2Lines", a_row_overwritten_by_cr, 2},
                                           Shape{"ARowOverwrittenByCrThen24Lines", a_row_overwritten_by_cr, 24},
                                           Shape{"ARowOverwrittenByCrThen25Lines", a_row_overwritten_by_cr, 25},
                                           Shape{"ARowOverwrittenByCrThen1000Lines", a_row_overwritten_by_cr, 1000},
                                           Shape{"LfOnlyLines", lf_only_lines, 100},
                                           // More lines after it than the history keeps: the
                                           // scrollback ends with a whole history of them.
                                           Shape{"ShortLinesThen5000Lines", short_lines, 5000},
                                           Shape{"RowsOf200BytesThen5000Lines", rows_of_200_bytes, 5000}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
