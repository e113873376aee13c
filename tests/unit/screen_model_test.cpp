// ScreenModel: put_char on the cells and the cursor, wrapping, scrolling and clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "screen/screen_model.hpp"

namespace {

using console_io::ScreenModel;

constexpr std::uint8_t colour = 0x1E;

class Screen : public ::testing::Test {
protected:
    void SetUp() override { screen.reset(80, 25, colour); }

    void put(const std::string& bytes) {
        for (char c : bytes) screen.put_char(static_cast<std::uint8_t>(c));
    }
    // Row r as text, trailing blanks removed.
    std::string row_text(int r) const {
        std::string text;
        for (int c = 0; c < screen.width(); ++c) text.push_back(static_cast<char>(screen.row(r)[c].byte));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    void expect_cursor(int row, int column) const {
        EXPECT_EQ(screen.cursor_row(), row);
        EXPECT_EQ(screen.cursor_column(), column);
    }

    ScreenModel screen;
};

TEST_F(Screen, ABytePutsItsCellInTheColourAndMovesRight) {
    put("ab");
    EXPECT_EQ(screen.row(0)[0], (console_io::Cell{'a', colour}));
    EXPECT_EQ(screen.row(0)[1], (console_io::Cell{'b', colour}));
    expect_cursor(0, 2);
}

TEST_F(Screen, BelRingsWithoutWritingOrMoving) {
    put("a\a\a");
    expect_cursor(0, 1);
    EXPECT_EQ(row_text(0), "a");
    EXPECT_EQ(screen.bells(), 2u);
    put("\a");
    EXPECT_EQ(screen.bells(), 3u);
}

TEST_F(Screen, BackspaceMovesLeftWithoutErasingAndNeverUp) {
    put("abc\b\b");
    expect_cursor(0, 1);
    EXPECT_EQ(row_text(0), "abc");
    put("\r\n\b");
    expect_cursor(1, 0);
}

TEST_F(Screen, CarriageReturnGoesToTheFirstColumnOfTheRow) {
    put("\n\nabc\rX");
    EXPECT_EQ(row_text(2), "Xbc");
    expect_cursor(2, 1);
}

TEST_F(Screen, LineFeedMovesDownAndKeepsTheColumn) {
    put("abc\nd");
    EXPECT_EQ(row_text(0), "abc");
    EXPECT_EQ(row_text(1), "   d");
    expect_cursor(1, 4);
}

TEST_F(Screen, ControlBytesAreStoredAsCells) {
    std::string controls;
    for (int b = 0; b < 32; ++b)
        if (b != 7 && b != 8 && b != 10 && b != 13) controls.push_back(static_cast<char>(b));
    controls += "\x7F\xFF";
    put(controls);
    expect_cursor(0, static_cast<int>(controls.size()));
    for (int c = 0; c < static_cast<int>(controls.size()); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(screen.row(0)[c].byte, static_cast<std::uint8_t>(controls[static_cast<std::size_t>(c)]));
    }
}

TEST_F(Screen, TextWrapsAfterTheLastColumn) {
    put(std::string(79, 'x'));
    expect_cursor(0, 79);
    put("y");
    expect_cursor(1, 0);
    put("z");
    EXPECT_EQ(row_text(0), std::string(79, 'x') + "y");
    EXPECT_EQ(row_text(1), "z");
}

TEST_F(Screen, ALineAsWideAsTheScreenFollowedByCrLfLeavesAnEmptyRow) {
    put(std::string(80, 'x') + "\r\nnext");
    EXPECT_EQ(row_text(1), "");
    EXPECT_EQ(row_text(2), "next");
}

TEST_F(Screen, LineFeedOnTheBottomRowScrollsUpOneRow) {
    for (int r = 0; r < 25; ++r) put(std::string(1, static_cast<char>('A' + r)) + (r < 24 ? "\r\n" : ""));
    put("\n");
    expect_cursor(24, 1);
    EXPECT_EQ(row_text(0), "B");
    EXPECT_EQ(row_text(23), "Y");
    EXPECT_EQ(row_text(24), "");
    for (int c = 0; c < 80; ++c) EXPECT_EQ(screen.row(24)[c], (console_io::Cell{' ', colour}));
    EXPECT_EQ(screen.scrolls(), 1u);
    EXPECT_EQ(screen.scrolled_row(0)[0].byte, 'A');
    EXPECT_FALSE(screen.scrolled_row_continued(0));
}

TEST_F(Screen, WrappingOnTheBottomRowScrolls) {
    put(std::string(24, '\n') + "top?");
    put("\r" + std::string(80, 'w'));
    expect_cursor(24, 0);
    EXPECT_EQ(row_text(23), std::string(80, 'w'));
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(screen.scrolls(), 1u);
    EXPECT_TRUE(screen.continued(23));
    EXPECT_FALSE(screen.continued(24));
}

TEST_F(Screen, ManyScrollsKeepTheLastRowsInOrder) {
    ScreenModel small;
    small.reset(10, 4, colour);
    for (int line = 0; line < 23; ++line) {
        for (char c : std::to_string(line)) small.put_char(static_cast<std::uint8_t>(c));
        small.put_char('\r');
        small.put_char('\n');
    }
    for (int r = 0; r < 4; ++r) {
        std::string text;
        for (int c = 0; c < 2; ++c) text.push_back(static_cast<char>(small.row(r)[c].byte));
        EXPECT_EQ(text, r < 3 ? std::to_string(20 + r) : "  ") << r;
    }
    EXPECT_EQ(small.scrolls(), 20u);
    EXPECT_EQ(small.oldest_kept_scroll(), 0u);
    for (std::uint64_t s = 0; s < 20; ++s) {
        std::string text;
        for (int c = 0; c < 2; ++c) text.push_back(static_cast<char>(small.scrolled_row(s)[c].byte));
        EXPECT_EQ(text, (std::to_string(s) + " ").substr(0, 2)) << s;
    }
}

TEST_F(Screen, ClearBlanksEveryCellAndHomesTheCursor) {
    put(std::string(30, '\n') + "abc");
    EXPECT_EQ(screen.clears(), 0u);
    screen.clear();
    expect_cursor(0, 0);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(screen.row(r)[c], (console_io::Cell{' ', colour})) << r << ',' << c;
    EXPECT_EQ(screen.clears(), 1u);
    // The rows scrolled off before the clear are no longer kept.
    EXPECT_EQ(screen.scrolls(), 6u);
    EXPECT_EQ(screen.oldest_kept_scroll(), 6u);
    for (int r = 0; r < 25; ++r) EXPECT_FALSE(screen.continued(r));
}

// The same screen, cursor and continued marks, and the same kept history rows, most recent
// first (a model that skipped bytes has counted fewer scrolls). A model that dropped its
// history keeps fewer, the most recent ones.
void expect_same_screen_and_history(const ScreenModel& got, const ScreenModel& wanted, bool history_dropped = false) {
    ASSERT_EQ(got.cursor_row(), wanted.cursor_row());
    ASSERT_EQ(got.cursor_column(), wanted.cursor_column());
    for (int r = 0; r < wanted.height(); ++r) {
        ASSERT_EQ(got.continued(r), wanted.continued(r)) << "row " << r;
        for (int c = 0; c < wanted.width(); ++c) ASSERT_EQ(got.row(r)[c], wanted.row(r)[c]) << r << ',' << c;
    }
    std::uint64_t kept = got.scrolls() - got.oldest_kept_scroll();
    if (history_dropped)
        ASSERT_LT(kept, wanted.scrolls() - wanted.oldest_kept_scroll());
    else
        ASSERT_EQ(kept, wanted.scrolls() - wanted.oldest_kept_scroll());
    for (std::uint64_t back = 1; back <= kept; ++back) {
        const std::uint64_t g = got.scrolls() - back;
        const std::uint64_t w = wanted.scrolls() - back;
        ASSERT_EQ(got.scrolled_row_continued(g), wanted.scrolled_row_continued(w)) << back << " rows back";
        for (int c = 0; c < wanted.width(); ++c)
            ASSERT_EQ(got.scrolled_row(g)[c], wanted.scrolled_row(w)[c]) << back << " rows back, column " << c;
    }
}

TEST(ScreenRuns, PutCharsActsAsPutCharForEachByte) {
    for (const auto& [width, height] : {std::pair{80, 25}, std::pair{10, 4}, std::pair{1, 1}}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::vector<std::uint8_t> bytes(3000);
            for (auto& b : bytes) {
                int kind = std::uniform_int_distribution<int>(0, 9)(random);
                constexpr std::uint8_t acted_on[] = {7, 8, 10, 13};
                b = kind < 2 ? acted_on[random() % 4] : static_cast<std::uint8_t>(random() % 256);
            }
            ScreenModel one_by_one;
            ScreenModel in_runs;
            one_by_one.reset(width, height, colour);
            in_runs.reset(width, height, colour);
            for (std::uint8_t b : bytes) one_by_one.put_char(b);
            std::size_t at = 0;
            while (at < bytes.size()) {
                auto run = std::min<std::size_t>(bytes.size() - at, random() % 300);
                in_runs.put_chars(bytes.data() + at, static_cast<int>(run));
                at += run;
            }
            ASSERT_EQ(in_runs.cursor_row(), one_by_one.cursor_row());
            ASSERT_EQ(in_runs.cursor_column(), one_by_one.cursor_column());
            EXPECT_EQ(in_runs.scrolls(), one_by_one.scrolls());
            EXPECT_EQ(in_runs.bells(), one_by_one.bells());
            expect_same_screen_and_history(in_runs, one_by_one);
        }
    }
}

// Every row's cells from its text end on are blanks, for the rows a view reads (a view paints
// only up to it, and a row coming back onto the screen from the ring is blanked only up to it):
// rows written over with BS and CR, wrapped, reused round the ring several times, skipped and
// formed again.
void expect_blank_after_text_ends(const ScreenModel& screen) {
    const console_io::Cell blank{' ', colour};
    const auto expect_row = [&](const ScreenModel::NumberedRow& row, std::uint64_t number) {
        ASSERT_NE(row.cells, nullptr) << "row " << number;
        ASSERT_LE(row.text_end, screen.width()) << "row " << number;
        for (int c = row.text_end; c < screen.width(); ++c) ASSERT_EQ(row.cells[c], blank) << number << ',' << c;
    };
    for (std::uint64_t s = screen.oldest_kept_scroll(); s < screen.scrolls(); ++s)
        expect_row(screen.numbered_row(s), s);
    for (int r = 0; r < screen.height(); ++r) {
        const std::uint64_t number = screen.scrolls() + static_cast<std::uint64_t>(r);
        expect_row(screen.numbered_row(number), number);
        EXPECT_EQ(screen.text_end(r), screen.numbered_row(number).text_end);
    }
}

TEST(ScreenRuns, RowsAreBlankFromTheirTextEndOn) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes;
    // Lines of 0 to 24 bytes (some wrap), some with BS or CR inside, for three times the ring.
    for (int line = 0; line < 3 * (ScreenModel::history_rows + 4); ++line) {
        const int length = static_cast<int>(random() % 25);
        for (int c = 0; c < length; ++c) {
            const auto kind = random() % 12;
            bytes.push_back(kind == 0 ? '\b' : kind == 1 ? '\r' : static_cast<std::uint8_t>('a' + random() % 26));
        }
        bytes.push_back('\r');
        bytes.push_back('\n');
    }
    ScreenModel one_by_one;
    one_by_one.reset(10, 4, colour);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        one_by_one.put_char(bytes[at]);
        if (at % 4099 == 0) expect_blank_after_text_ends(one_by_one);
    }
    expect_blank_after_text_ends(one_by_one);

    ScreenModel skipping;
    skipping.reset(10, 4, colour);
    for (std::size_t at = 0; at < bytes.size(); at += 20000) {
        skipping.put_chars(bytes.data() + at, static_cast<int>(std::min<std::size_t>(20000, bytes.size() - at)), 0);
        expect_blank_after_text_ends(skipping);
        skipping.form_skipped_rows();
        expect_blank_after_text_ends(skipping);
    }
}

TEST_F(Screen, TheHistoryKeepsTheLastRowsThatScrolledOff) {
    ScreenModel small;
    small.reset(10, 4, colour);
    const int lines = ScreenModel::history_rows + 1000;
    for (int line = 0; line < lines; ++line)
        for (char c : std::to_string(line) + "\r\n") small.put_char(static_cast<std::uint8_t>(c));
    EXPECT_EQ(small.scrolls(), static_cast<std::uint64_t>(lines - 3));
    ASSERT_EQ(small.oldest_kept_scroll(), small.scrolls() - ScreenModel::history_rows);
    for (std::uint64_t s = small.oldest_kept_scroll(); s < small.scrolls(); ++s) {
        std::string text;
        for (int c = 0; c < 10; ++c) text.push_back(static_cast<char>(small.scrolled_row(s)[c].byte));
        ASSERT_EQ(text.substr(0, text.find(' ')), std::to_string(s)) << s;
    }
}

// Line-shaped output in one run: what would scroll off the screen and out of the history is
// skipped, and nothing else; without the history, what would scroll off the screen. Around
// the least number of line feeds that allows a skip, the skipping model must keep the same
// screen and history rows as byte-by-byte put_char (without the history: only rows that
// scrolled off after the skipped bytes).
TEST(ScreenRuns, SkippedBytesLeaveTheScreenAndTheHistoryAsPutCharWould) {
    constexpr int width = 10;
    constexpr int height = 4;
    // The plain lines end with CR LF, or with a bare line feed (the next line goes on in the
    // column where it ended): only a CR LF tells where bytes start that are sure to begin in
    // the first column.
    for (const char* plain_end : {"\r\n", "\n"})
        for (bool keep_history : {true, false})
            for (int least = height + (keep_history ? ScreenModel::history_rows : 0), plain_lines = least - 2;
                 plain_lines <= least + 3; ++plain_lines) {
                SCOPED_TRACE(std::to_string(plain_lines) + " plain lines at the end" +
                             (keep_history ? "" : ", no history") + (plain_end[0] == '\n' ? ", ending with LF" : ""));
                std::string bytes;
                // First lines with a bell, a wrap, a bare line feed now and then; they are skipped.
                for (int line = 0; line < 300; ++line) {
                    std::string text = "s" + std::to_string(line);
                    if (line % 7 == 0) text += "\a";
                    if (line % 11 == 0) text += std::string(width + 3, 'w');
                    if (line % 13 == 0) text += "\n";
                    bytes += text + "\r\n";
                }
                for (int line = 0; line < plain_lines; ++line) bytes += "r" + std::to_string(line) + plain_end;
                ScreenModel one_by_one;
                ScreenModel in_one_run;
                for (ScreenModel* model : {&one_by_one, &in_one_run}) {
                    model->reset(width, height, colour);
                    for (char c : std::string("top\r\n1\r\n2\r\n3\r\n")) model->put_char(static_cast<std::uint8_t>(c));
                }
                for (char c : bytes) one_by_one.put_char(static_cast<std::uint8_t>(c));
                in_one_run.put_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     static_cast<int>(bytes.size()), keep_history ? ScreenModel::every_row_read : -1);
                EXPECT_LT(in_one_run.scrolls(), one_by_one.scrolls()) << "nothing was skipped";
                EXPECT_EQ(in_one_run.bells(), one_by_one.bells());
                expect_same_screen_and_history(in_one_run, one_by_one, !keep_history);
            }
}

// Rows that will scroll off past the room the reader has left are not kept: bytes sure to
// scroll off more rows than that are skipped as if no one read the history; up to it, every
// row is kept.
TEST(ScreenRuns, RowsSureToScrollPastTheRoomLeftAreNotKept) {
    // More bytes than the line feeds are counted in one pass, so that a room far below the
    // rows is decided before the end of the count.
    constexpr int lines = 2000;
    std::string bytes;
    for (int line = 0; line < lines; ++line) bytes += "r" + std::to_string(line) + "\r\n";
    const auto byte_count = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t room : {byte_count, std::int64_t{lines}, std::int64_t{lines - 1}, std::int64_t{10},
                              std::int64_t{0}, std::int64_t{-1}}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " rows");
        ScreenModel one_by_one;
        ScreenModel in_one_run;
        for (ScreenModel* model : {&one_by_one, &in_one_run}) {
            model->reset(10, 4, colour);
            for (char c : std::string("top\r\n1\r\n2\r\n3\r\n")) model->put_char(static_cast<std::uint8_t>(c));
        }
        for (char c : bytes) one_by_one.put_char(static_cast<std::uint8_t>(c));
        in_one_run.put_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), room);
        expect_same_screen_and_history(in_one_run, one_by_one, room < lines);
    }
}

}  // namespace

namespace {

// Listing-shaped lines, numbered so that no two rows are alike.
std::string numbered_lines(int first, int count, int width) {
    std::string bytes;
    for (int line = first; line < first + count; ++line) {
        std::string text = "l" + std::to_string(line);
        // Now and then a line wider than the screen, a bell and a bare line feed.
        if (line % 17 == 0) text += std::string(static_cast<std::size_t>(width) + 3, 'w');
        if (line % 19 == 0) text += "\a";
        if (line % 23 == 0) text += "\n";
        bytes += text + "\r\n";
    }
    return bytes;
}

void put_one_by_one(ScreenModel& model, const std::string& bytes) {
    for (char c : bytes) model.put_char(static_cast<std::uint8_t>(c));
}

void put_in_one_run(ScreenModel& model, const std::string& bytes, std::int64_t room) {
    model.put_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), room);
}

}  // namespace

// Rows skipped unseen are formed again from the recent output: the history then holds the
// newest rows that scrolled off, as byte-by-byte put_char keeps them, and the screen, the
// cursor and the bells stay. From a clear the recent output reaches the first row; after more
// than it holds, it starts at a line end on the bottom row.
TEST(ScreenRuns, SkippedRowsAreFormedAgainFromTheRecentOutput) {
    constexpr int width = 10;
    constexpr int height = 4;
    for (int lines : {300, ScreenModel::history_rows + 300, 3 * ScreenModel::history_rows}) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        const std::string bytes = numbered_lines(0, lines, width);
        ScreenModel one_by_one;
        ScreenModel skipping;
        for (ScreenModel* model : {&one_by_one, &skipping}) {
            model->reset(width, height, colour);
            model->clear();
        }
        put_one_by_one(one_by_one, bytes);
        // In pieces, as the console passes them on, with no room: from the bottom row on, all
        // but the screen is skipped.
        for (std::size_t at = 0; at < bytes.size(); at += 1000) put_in_one_run(skipping, bytes.substr(at, 1000), -1);
        ASSERT_LE(skipping.scrolls() - skipping.oldest_kept_scroll(), 30u);
        const std::uint64_t bells = skipping.bells();
        skipping.form_skipped_rows();
        EXPECT_EQ(skipping.bells(), bells);
        const std::uint64_t kept = skipping.scrolls() - skipping.oldest_kept_scroll();
        const std::uint64_t wanted = std::min<std::uint64_t>(one_by_one.scrolls(), ScreenModel::history_rows);
        // Far beyond the history the recent output holds the newest rows' bytes, but not all
        // of those of the history: most of it is formed again.
        if (lines <= ScreenModel::history_rows) {
            EXPECT_EQ(kept, wanted);
        } else {
            EXPECT_GT(kept, wanted * 3 / 4);
        }
        ASSERT_EQ(skipping.cursor_row(), one_by_one.cursor_row());
        ASSERT_EQ(skipping.cursor_column(), one_by_one.cursor_column());
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) ASSERT_EQ(skipping.row(r)[c], one_by_one.row(r)[c]) << r << ',' << c;
        for (std::uint64_t back = 1; back <= kept; ++back) {
            const std::uint64_t s = skipping.scrolls() - back;
            const std::uint64_t o = one_by_one.scrolls() - back;
            ASSERT_EQ(skipping.scrolled_row_continued(s), one_by_one.scrolled_row_continued(o)) << back;
            for (int c = 0; c < width; ++c)
                ASSERT_EQ(skipping.scrolled_row(s)[c], one_by_one.scrolled_row(o)[c]) << back << " rows back";
        }
        // The numbers of the rows formed again lie below the screen's, which need not change.
        EXPECT_GE(skipping.oldest_kept_scroll(), 0u);
    }
}

// Nothing to form again after a clear, or where nothing was skipped.
TEST(ScreenRuns, FormingSkippedRowsAgainChangesNothingWhenNoneWereSkipped) {
    ScreenModel model;
    model.reset(10, 4, colour);
    model.clear();
    put_in_one_run(model, numbered_lines(0, 50, 10), ScreenModel::every_row_read);
    const std::uint64_t scrolls = model.scrolls();
    const std::uint64_t oldest = model.oldest_kept_scroll();
    model.form_skipped_rows();
    EXPECT_EQ(model.scrolls(), scrolls);
    EXPECT_EQ(model.oldest_kept_scroll(), oldest);
    put_in_one_run(model, numbered_lines(50, 5000, 10), -1);
    model.clear();
    model.form_skipped_rows();
    EXPECT_EQ(model.oldest_kept_scroll(), model.scrolls());
}

// The cursor's row is kept as it was when the cursor left it, even when it scrolled off among
// bytes skipped unseen; the row the cursor stands on is not kept yet.
TEST(ScreenRuns, TheCursorsRowIsKeptAsTheCursorLeftIt) {
    ScreenModel model;
    model.reset(12, 4, colour);
    model.clear();
    put_in_one_run(model, "\r\n\r\n\r\nprompt: ", ScreenModel::every_row_read);
    model.keep_cursor_row();
    const std::uint64_t number = model.scrolls() + static_cast<std::uint64_t>(model.cursor_row());
    put_in_one_run(model, "14", ScreenModel::every_row_read);
    EXPECT_EQ(model.kept_row().row.cells, nullptr);
    put_in_one_run(model, "\r\n" + numbered_lines(0, 3000, 12), -1);
    const ScreenModel::KeptRow kept = model.kept_row();
    ASSERT_NE(kept.row.cells, nullptr);
    EXPECT_EQ(kept.number, number);
    std::string text;
    for (int c = 0; c < 12; ++c) text.push_back(static_cast<char>(kept.row.cells[c].byte));
    EXPECT_EQ(text, "prompt: 14  ");
    EXPECT_FALSE(kept.row.continued);
    EXPECT_EQ(model.numbered_row(number).cells, nullptr);
}

// Output that waits goes onto the screen as put_chars would put it, block by block.
TEST(ScreenRuns, WaitingOutputGoesOnAsPutCharsPutsIt) {
    const std::string bytes = numbered_lines(0, 2000, 10);
    ScreenModel direct;
    ScreenModel waiting;
    for (ScreenModel* model : {&direct, &waiting}) {
        model->reset(10, 4, colour);
        model->clear();
    }
    put_in_one_run(direct, bytes, ScreenModel::every_row_read);
    std::array<std::uint8_t, ScreenModel::output_block> block{};
    for (std::size_t at = 0; at < bytes.size(); at += block.size()) {
        const std::size_t count = std::min(block.size(), bytes.size() - at);
        std::copy_n(bytes.data() + at, count, block.data());
        waiting.add_output_block(block.data(), static_cast<int>(count));
        if (waiting.output_waiting() > 20000) waiting.take_in_output();
    }
    waiting.take_in_output();
    EXPECT_EQ(waiting.output_waiting(), 0);
    expect_same_screen_and_history(waiting, direct);
}
