// The terminal as a view of the screen model and of the rows that scrolled off it: turns what
// the terminal shows now and what the model holds into the bytes that bring the one to the
// other. It only reads the model, and remembers the model's counters it has acted on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen_model.hpp"

namespace console_io {

class TerminalView {
public:
    // A view of a model of that size in a window of the same size, whose content is not known
    // yet. Until the model is first cleared, the view sends nothing of the model.
    void reset(int width, int height);

    // The window has that size now: the next update repaints in place. A larger window shows
    // the model at its top left; a smaller one shows whole consecutive rows of the model, cut
    // at the window's width, the cursor's row among them.
    void resize(int columns, int rows);

    // The terminal no longer shows what the view thinks (a return from a stop, an update cut
    // short): the next update repaints in place.
    void forget();

    // The bytes of one update. While the window holds the whole model, the terminal's rows
    // become the rows that scrolled off since the last update (when `with_history`, and no
    // more than the model's history holds scrolled off), then the model's rows: each row that
    // leaves the top of the terminal into its scrollback shows its final content first. Text goes out as text: blanks
    // as blanks where that is shorter than a cursor move, a row that the model continued past its last column goes on
    // without a cursor move, and a row brought in by scrolling begins with CR LF. A repaint
    // scrolls nothing.
    const std::string& update(const ScreenModel& model, bool with_history);

    // How many more rows may scroll off the model before the next update, which then sends
    // them with the history; negative when it would send none of them: in a window smaller
    // than the model, or once more rows than the model's history holds have scrolled off
    // since the last update.
    std::int64_t history_room(const ScreenModel& model) const;

    // Offsets in the bytes of the last update between whole rows: the terminal may be left
    // at any of them, and then needs forget().
    const std::vector<std::size_t>& row_starts() const { return row_starts_; }

    // The bytes that hand the terminal back to the shell (at the end, before a stop): its
    // whole window scrolls again; the cursor stays on the model's cursor.
    const std::string& release(const ScreenModel& model);

    // Appends the UTF-8 form of the character shown for a code page 852 byte.
    static void append_glyph(std::string& out, std::uint8_t byte);

private:
    // One row of what the terminal is to show: its cells, and whether it continues in the
    // next one.
    struct Row {
        const Cell* cells;
        bool continued;
    };

    void start_afresh(const ScreenModel& model, bool cleared);
    void paint_row(int row, const Cell* wanted, Cell* shown, bool through_last_column, bool joined_from_above);
    void scroll_in(int first, int count, const std::vector<Row>& rows);
    // Paints a row just brought in at the bottom, blank on the terminal, from its first column.
    void paint_fresh_row(const Cell* wanted, bool through_last_column, bool joined_from_above);
    // The last of cells[0..end) that is not a blank of the terminal, or -1.
    int last_non_blank(const Cell* cells, int end) const;
    void put_cell(const Cell& cell);
    void move_cursor(int row, int column, const Cell* shown_row);
    // Notes that the bytes just appended leave the terminal's cursor there, not waiting to wrap.
    void cursor_placed_at(int row, int column);
    void append_position(int row, int column);
    int forward_cost(const Cell* shown_row, int from, int to) const;
    bool text_bridges_gap(const Cell* wanted, const Cell* shown, int from, int last_text) const;
    void place_cursor(const ScreenModel& model);
    int scroll_bottom() const { return region_set_ ? height_ - 1 : window_rows_ - 1; }
    Cell* shown_row(int r) { return &shown_[static_cast<std::size_t>(r * width_)]; }

    int width_ = 0;
    int height_ = 0;
    int window_columns_ = 0;
    int window_rows_ = 0;
    // The part of the model that the window shows: its size, and the model row on top.
    int visible_columns_ = 0;
    int visible_rows_ = 0;
    int first_row_ = 0;
    bool known_ = false;
    bool region_set_ = false;
    // This update erases each row before painting it.
    bool repainting_ = false;
    std::uint64_t scrolls_seen_ = 0;
    std::uint64_t bells_seen_ = 0;
    std::uint64_t clears_seen_ = 0;
    // What the terminal shows in the visible part, and which of its rows it joins to the next.
    std::vector<Cell> shown_;
    std::vector<std::uint8_t> joined_;
    std::vector<Row> rows_;
    Cell blank_{};
    // The terminal's cursor; after a write into its last column it waits there to wrap.
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    bool cursor_known_ = false;
    bool wrap_pending_ = false;
    std::string out_;
    // Room to form one row's bytes in.
    std::vector<char> row_text_;
    std::vector<std::size_t> row_starts_;
};

}  // namespace console_io
