// The console screen as the program sees it: a grid of cells and a cursor, changed only by
// put_char and clear, and the rows that scrolled off its top. It knows nothing of terminals.
//
// No byte moves the cursor up: the rows above the cursor's row never change again until a
// clear, and the rows below it are blank.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "screen/recent_output.hpp"
#include "screen/untouched_room.hpp"

namespace console_io {

struct Cell {
    std::uint8_t byte = ' ';
    std::uint8_t colour = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
public:
    // How many of the rows that scrolled off the top stay readable.
    static constexpr int history_rows = 4096;

    // A screen of the given size, every cell blank in colour, cursor at the top left, every
    // counter 0. Takes all the memory the model needs.
    void reset(int width, int height, std::uint8_t colour);

    // Writes one byte at the cursor: BEL rings, BS moves left within the row, CR returns to
    // the first column, LF moves down keeping the column, and any other byte is put into the
    // cell and the cursor moves right, wrapping after the last column. Moving down from the
    // bottom row scrolls the screen up one row.
    void put_char(std::uint8_t byte);
    // A room for the history that every row fits in: all rows that scroll off are read.
    static constexpr std::int64_t every_row_read = std::numeric_limits<std::int64_t>::max();

    // put_char for each byte in order, except that bytes whose rows would scroll off and out
    // of the kept history before the end are skipped (their bells still ring). `history_room`
    // is how many more rows may scroll off and still be read. When it is negative, or the
    // bytes are sure to scroll off more rows than that, no one will read the rows that scroll
    // off now: bytes whose rows would scroll off the screen are skipped too, and the history
    // kept so far is dropped. Skipped rows can be formed again (form_skipped_rows).
    void put_chars(const std::uint8_t* bytes, int count, std::int64_t history_room = every_row_read);

    // The most output that waits before it goes onto the screen (add_output).
    static constexpr int most_output_waiting = 1 << 18;
    // Output for the screen that waits until take_in_output (or the next change of the
    // screen), at most most_output_waiting bytes of it; taken in as one piece, more of it can
    // be skipped. output_waiting() tells how much waits.
    void add_output(const std::uint8_t* bytes, int count);
    // add_output of the first count bytes of a block of output_block bytes.
    static constexpr int output_block = static_cast<int>(RecentOutput::block_size);
    void add_output_block(const std::uint8_t* block, int count) {
        recent_.append_block(block, static_cast<std::size_t>(count));
    }
    int output_waiting() const { return static_cast<int>(recent_.waiting()); }
    // put_chars for the waiting output.
    void take_in_output(std::int64_t history_room = every_row_read);

    // Blanks every cell and puts the cursor at the top left. The rows scrolled off before
    // are no longer kept.
    void clear();

    // Every row the model shows or showed has a number that stays: screen row r is number
    // scrolls() + r now; the row that scrolled off with the scroll counter at s is number s.
    // Rows that put_chars skipped have none.
    struct NumberedRow {
        const Cell* cells = nullptr;  // nullptr: the row is no longer kept
        bool continued = false;
        // The cells from this column on are blanks: none was written since the row was blank.
        int text_end = 0;
    };
    // The row of that number as it stands now, while it is kept on the screen or in the
    // history.
    NumberedRow numbered_row(std::uint64_t number) const;
    bool keeps_row(std::uint64_t number) const { return numbered_row(number).cells != nullptr; }

    // The row the cursor stands on now is kept as it is when the cursor leaves it, even when
    // it scrolls off unseen, until the next call or a clear; kept_row gives it once the cursor
    // has left it.
    void keep_cursor_row();
    struct KeptRow {
        std::uint64_t number = 0;
        NumberedRow row;  // row.cells is nullptr while no row is kept
    };
    KeptRow kept_row() const;

    // Forms the rows that scrolled off most lately again from the recent output, where
    // put_chars skipped any since the last clear or the last call: the history then holds the
    // newest rows that scrolled off (up to history_rows of them, as far as the recent output
    // reaches), numbered back from scrolls(). The history's numbers pass to these rows, and
    // scrolls() grows where there are fewer numbers below it (the screen's rows are numbered
    // anew then); the screen itself, the cursor, the bells and the kept row stay.
    void form_skipped_rows();

    int width() const { return width_; }
    int height() const { return height_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    std::uint8_t colour() const { return colour_; }

    // Row 0 is the top row on the screen now.
    const Cell* row(int r) const { return cells_at(physical_row(r)); }
    // Whether text went on past the last column of row r into the row below.
    bool continued(int r) const { return continued_[static_cast<std::size_t>(physical_row(r))] != 0; }
    // The cells of row r from this column on are blanks.
    int text_end(int r) const { return text_ends_[static_cast<std::size_t>(physical_row(r))]; }

    // Counters that only grow: rows that scrolled off the top, bells, clears. Rows of bytes
    // that put_chars skipped are not counted among the scrolls.
    std::uint64_t scrolls() const { return scrolls_; }
    std::uint64_t bells() const { return bells_; }
    std::uint64_t clears() const { return clears_; }
    // The number the top row had at the last clear (see numbered_row).
    std::uint64_t cleared_at() const { return cleared_at_; }

    // The rows that scrolled off: scrolled_row(s) is the row that left the top with the
    // scroll counter at s, for s from oldest_kept_scroll() up to scrolls() - 1.
    std::uint64_t oldest_kept_scroll() const;
    const Cell* scrolled_row(std::uint64_t s) const { return cells_at(physical_of_scroll(s)); }
    bool scrolled_row_continued(std::uint64_t s) const {
        return continued_[static_cast<std::size_t>(physical_of_scroll(s))] != 0;
    }
    int scrolled_row_text_end(std::uint64_t s) const {
        return text_ends_[static_cast<std::size_t>(physical_of_scroll(s))];
    }

private:
    // The screen rows and the history rows share one ring, so that scrolling moves no cells:
    // top_ is the physical row of screen row 0, and the rows above it scrolled off last.
    int physical_row(int r) const {
        const int physical = top_ + r;
        return physical >= ring_rows_ ? physical - ring_rows_ : physical;
    }
    int physical_of_scroll(std::uint64_t s) const {
        return static_cast<int>(
            (static_cast<std::uint64_t>(top_) + static_cast<std::uint64_t>(ring_rows_) - (scrolls_ - s)) %
            static_cast<std::uint64_t>(ring_rows_));
    }
    const Cell* cells_at(int physical) const { return &cells_[static_cast<std::size_t>(physical * width_)]; }
    // The count cells from the cursor on, which are to be written: the row's text end moves past
    // them.
    Cell* cells_to_write_at_cursor(int count) {
        const int physical = physical_row(cursor_row_);
        std::uint16_t& text_end = text_ends_[static_cast<std::size_t>(physical)];
        const int end = cursor_column_ + count;
        if (end > text_end) text_end = static_cast<std::uint16_t>(end);
        return &cells_[static_cast<std::size_t>(physical * width_ + cursor_column_)];
    }
    void blank_row(int physical);
    void wrap();
    void line_feed();
    // put_char without the recent output and the kept row.
    void place(std::uint8_t byte);
    // put_chars without the recent output and the kept row.
    void form(const std::uint8_t* bytes, int count, std::int64_t history_room);
    // put_char for each of bytes[from..count), with none skipped.
    void place_all(const std::uint8_t* bytes, int from, int count);
    // put_chars of bytes already in the recent output, from that offset in it.
    void put_on_screen(const std::uint8_t* bytes, int count, std::int64_t history_room, std::uint64_t offset);
    // Puts bytes one by one while the cursor stays on the row to keep; keeps it when it leaves.
    // Gives how many bytes it took.
    int form_until_kept_row_left(const std::uint8_t* bytes, int count);
    void take_kept_row();
    int first_byte_kept(const std::uint8_t* bytes, int count, int rows_kept) const;

    int width_ = 0;
    int height_ = 0;
    int ring_rows_ = 0;
    std::uint8_t colour_ = 0;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    int top_ = 0;
    // The ring: a row is written only once it comes onto the screen.
    UntouchedRoom<Cell> cells_;
    std::vector<Cell> blank_row_;
    std::vector<std::uint8_t> continued_;
    // Each ring row's text end (NumberedRow::text_end), so that a view need not look for the
    // last non-blank cell among the dozens of blanks that end most rows; the width for a row
    // not yet blanked.
    std::vector<std::uint16_t> text_ends_;
    std::uint64_t scrolls_ = 0;
    // The scroll count from which on the rows that scrolled off are kept: set by a clear and
    // by a skip.
    std::uint64_t history_from_ = 0;
    std::uint64_t bells_ = 0;
    std::uint64_t clears_ = 0;
    std::uint64_t cleared_at_ = 0;
    // put_chars skipped bytes since the last clear or form_skipped_rows.
    bool rows_skipped_ = false;
    RecentOutput recent_;
    // The cursor row to keep: its number, and whether the cursor still stands on it.
    std::uint64_t kept_number_ = 0;
    bool keeping_ = false;
    bool kept_ = false;
    std::vector<Cell> kept_cells_;
    bool kept_continued_ = false;
    int kept_text_end_ = 0;
    // Where in the recent output the cursor left the kept row.
    std::uint64_t kept_left_at_ = 0;
};

}  // namespace console_io
