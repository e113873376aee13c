// The console screen as the program sees it: a grid of cells and a cursor, changed only by
// put_char and clear. It knows nothing of terminals.
#pragma once

#include <cstdint>
#include <vector>

namespace console_io {

struct Cell {
    std::uint8_t byte = ' ';
    std::uint8_t colour = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
public:
    // A screen of the given size, every cell blank in colour, cursor at the top left.
    void reset(int width, int height, std::uint8_t colour);

    // Writes one byte at the cursor: BEL rings, BS moves left within the row, CR returns to
    // the first column, LF moves down keeping the column, and any other byte is put into the
    // cell and the cursor moves right, wrapping after the last column. Moving down from the
    // bottom row scrolls the screen up one row.
    void put_char(std::uint8_t byte);
    // put_char for each byte in order; bytes that would scroll off before the end are skipped.
    void put_chars(const std::uint8_t* bytes, int count);

    // Blanks every cell and puts the cursor at the top left.
    void clear();

    int width() const { return width_; }
    int height() const { return height_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    std::uint8_t colour() const { return colour_; }

    // Row 0 is the top row on the screen now.
    const Cell* row(int r) const { return &cells_[static_cast<std::size_t>(physical_row(r) * width_)]; }

    // Rows scrolled since the last take, counted up to the height (a whole screen), and
    // bells since the last take; the view passes them to the terminal.
    int take_scroll_count();
    int take_bell_count();
    // Whether clear has been called since the last take (the view then clears the terminal).
    bool take_cleared();

private:
    int physical_row(int r) const { return (top_ + r) % height_; }
    Cell* cell_at_cursor() { return &cells_[static_cast<std::size_t>(physical_row(cursor_row_) * width_ + cursor_column_)]; }
    void line_feed();
    int first_byte_left_on_screen(const std::uint8_t* bytes, int count) const;

    int width_ = 0;
    int height_ = 0;
    std::uint8_t colour_ = 0;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    // The rows are a ring so that scrolling moves no cells: top_ is the physical top row.
    int top_ = 0;
    std::vector<Cell> cells_;
    int scrolls_ = 0;
    int bells_ = 0;
    bool cleared_ = false;
};

}  // namespace console_io
