// The terminal as a view of the screen model and of the rows that scrolled off it: turns what
// the terminal shows now and what the model holds into the bytes that bring the one to the
// other. It only reads the model, and remembers the model's counters it has acted on.
//
// The view writes the model's rows as a stream, relative to the terminal's cursor: a row
// comes in below the last one after CR LF (or, where the model continued a row past its last
// column, with no move at all), so the terminal scrolls its own window, and a row leaves its
// top only after it shows its final text. It never assumes where the rows above the cursor
// stand in the window: it paints above the cursor's row only rows it put there itself since
// the last resize, and after a change of width the window rows the cursor's row may have
// taken before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen_model.hpp"

namespace console_io {

class TerminalView {
public:
    // What the update is for: output flowing, or the last one before the program waits for a
    // key or a line, or ends.
    enum class Moment : std::uint8_t { flowing, before_wait };

    // A view of a model of that size in a window of its own size (larger than the model's
    // 1000 columns or rows too); nothing of the model sent yet. Until the model is first
    // cleared, the view sends nothing of it. Takes all the memory the view needs, the largest
    // update included.
    void reset(int width, int height, int window_columns, int window_rows);

    // The window has that size now. The terminal may have moved, pushed, pulled or rewrapped
    // the rows above the cursor's row: the next update paints the cursor's row whole, from
    // where it starts (see row_start_unsure), and nothing above it, and the view no longer
    // knows in which window row the cursor stands.
    // The terminal took the last update's bytes up to `taken` (all, by default): the rest,
    // made for the old size, is not to be sent, and the row the terminal was painting is the
    // cursor's row now.
    void resize(int columns, int rows, std::size_t taken = ~std::size_t{0});

    // The terminal no longer shows what the view put there (a return from a stop: the shell
    // or another program wrote to it, and may have left colours or modes set): the next update
    // sets the terminal's state as the first one does, paints the model's rows around the
    // cursor from the window's top, and sends none of the rows that scrolled off.
    void repaint_whole();

    // The next update shows the newest rows only: the rows that scrolled off since the last
    // one are left out (an end that must come at once).
    void leave_rows_out();

    // Asked before an update before a wait: whether that update will bring the rows after
    // the terminal's cursor row only from the newest that scrolled off (too many scrolled off
    // since the last update, or an earlier update left rows out). Then the model is to form
    // its skipped rows again first (ScreenModel::form_skipped_rows) and the update sends the
    // newest rows that scrolled off before the screen's; only the next update does so.
    bool seals_next(const ScreenModel& model);

    // The bytes of one update. Bells ring first (a few at most). Text goes out as text:
    // blanks as blanks where that is shorter than a cursor move, a row that the model
    // continued past its last column goes on without a cursor move in a window as wide as
    // the model, and every other row begins with CR LF. While output flows and the rows after
    // the cursor's row are no longer kept, the update shows only the screen's rows in the
    // window's last rows and paints them again in place until the update before the next
    // wait, which sends the newest rows that scrolled off before them (see seals_next).
    const std::string& update(const ScreenModel& model, Moment moment);

    // How many more rows may scroll off the model before the next update and still be sent
    // by it; negative when it will send none of them.
    std::int64_t history_room(const ScreenModel& model) const;

    // The first offset, at or after `taken`, in the bytes of the last update at which a row
    // begins and the terminal may be left; the bytes' size when there is none.
    std::size_t row_start_at_or_after(std::size_t taken) const;
    // The terminal took the last update's bytes only up to that row start (one that
    // row_start_at_or_after gave): the rows after it are left out, and the next update shows
    // the newest rows instead.
    void left_at(std::size_t row_start);

    // Whether the view knows in which window row the terminal's cursor stands.
    bool placement_known() const { return place_.window_row >= 0; }
    // The column a position report of the terminal's cursor gives (counted from 1), once an
    // update has put the cursor on the model's.
    int reported_column() const;
    // The terminal reported its cursor in that window row and column (counted from 1).
    void cursor_reported(int row, int column);

    // After a change of width with the cursor's row taking more than one window row: whether
    // that row starts as many window rows above the cursor as before (the terminal kept its
    // rows) or fewer or more (it rewrapped them at the new width) is not known. Until a
    // position report tells (the column differs) or none is coming, the view paints nothing.
    bool row_start_unsure() const { return start_unsure_; }
    // The column a report gives where the terminal rewrapped the row.
    int reported_column_if_rewrapped() const { return start_unsure_ ? resized_start_.column_rewrapped : 0; }
    // No report is coming: the farther start is taken, so that no part of the cursor's row is
    // left above its painting, to reach the scrollback cut or run into the row after it. Where
    // the nearer start was the row's, the row is painted over the window rows above it, whose
    // rows are left out.
    void settle_row_start();

    // Appends what is sent for a code page 852 byte.
    static void append_glyph(std::string& out, std::uint8_t byte);

private:
    // Where the terminal's cursor stands and what the view may paint again in place.
    struct Place {
        // The row the cursor is on: its number in the model, whether it shows its final text.
        std::uint64_t row = 0;
        bool row_final = false;
        // The cursor's column in that row, counted in the model's cells; waiting to wrap after
        // a write into the window's last column.
        int column = 0;
        bool wrap_pending = false;
        // The window row the cursor is on (-1: not known), and the rows it went down since
        // that stopped being known.
        int window_row = 0;
        int rows_down_unplaced = 0;
        // While output flows with rows left out, the screen's rows are painted again in place:
        // live_rows rows up to the cursor's (else 1). The terminal holds no row numbered
        // gap_from or later but those.
        bool repainting = false;
        int live_rows = 1;
        std::uint64_t gap_from = 0;
    };
    struct RowStart {
        std::size_t offset;
        Place place;
    };
    // Where the cursor's row starts after a change of width, for a terminal that kept its
    // rows and one that rewrapped them: window rows above the cursor's, and the cursor's
    // column as a position report gives it.
    struct RowStartAfterResize {
        int rows_up_kept;
        int column_kept;
        int rows_up_rewrapped;
        int column_rewrapped;
    };

    bool same_width() const { return window_columns_ == width_; }
    bool at_least_as_wide() const { return window_columns_ >= width_; }
    // The last of cells[0..width) that is not a blank of the terminal, or -1.
    int last_non_blank(const Cell* cells) const;
    Cell* live_row(int index) { return &live_[static_cast<std::size_t>(index) * static_cast<std::size_t>(width_)]; }

    // Cursor moves, and the bookkeeping of where they leave it.
    void moved_down(int rows);
    void moved_up(int rows);
    // That many window rows up or down (none for 0 or less), the column kept.
    void go_up(int rows);
    void go_down(int rows);
    // To the window row's first column (CR), then that many window rows up.
    void return_up(int rows);
    void new_line();
    void move_in_row(int column, const Cell* shown);
    void put_cell(const Cell& cell);
    int erase_after_first_cell(const Cell& first);

    // Painting rows.
    // The painting starts at the window's top: no row left out, nothing left of an earlier
    // size or of a stop.
    void start_at_window_top();
    void paint_clear(const ScreenModel& model);
    void paint_whole(const ScreenModel& model);
    bool finish_cursor_row(const ScreenModel& model, std::uint64_t last);
    void paint_rows(const ScreenModel& model, std::uint64_t first, std::uint64_t last, bool over_cursor_row,
                    int live_from);
    void repaint_live_rows(const ScreenModel& model, std::uint64_t first, std::uint64_t last, bool keep_live);
    void paint_over(const Cell* wanted, Cell* shown, bool through_last_column, int length);
    void paint_fresh(const Cell* wanted, bool through_last_column, int length, int from = 0);
    void paint_anew(const Cell* wanted, bool through_last_column, int length);
    void join_row(const Cell* wanted);
    // The cursor is on the row numbered `number` now, to paint it.
    void enter_row(std::uint64_t number, std::uint64_t last);
    void place_cursor(const ScreenModel& model);
    void mark_row_start();
    // The first row start of the last update at or after that offset in its bytes.
    std::vector<RowStart>::const_iterator first_row_start_from(std::size_t offset) const;
    // The cursor has just moved onto the row it is to paint.
    void mark_row_entry();

    int width_ = 0;
    int height_ = 0;
    int window_columns_ = 0;
    int window_rows_ = 0;
    std::uint64_t bells_seen_ = 0;
    std::uint64_t clears_seen_ = 0;
    bool started_ = false;
    Place place_;
    // The cursor's row is to be painted whole, from `rows_up` window rows above the cursor's:
    // the window changed its size.
    bool cursor_row_unknown_ = false;
    int rows_up_ = 0;
    RowStartAfterResize resized_start_{};
    bool start_unsure_ = false;
    bool left_out_ = false;
    bool repaint_whole_ = false;
    bool sealing_ = false;
    // Where the update that seals begins: a row number, or the oldest row kept once the model
    // has formed its skipped rows again.
    std::optional<std::uint64_t> seal_from_;
    Cell blank_{};
    // What the terminal shows on the live rows, top to bottom, and the numbers of those rows.
    std::vector<Cell> live_;
    std::vector<std::uint64_t> live_numbers_;
    std::string out_;
    std::vector<RowStart> row_starts_;
    // Where the cursor moved onto each row of the last update, and the view as it stood before
    // that update.
    std::vector<RowStart> row_entries_;
    Place place_before_update_;
    std::uint64_t clears_seen_before_update_ = 0;
    bool repaint_whole_before_update_ = false;
    // Room to form one row's bytes in.
    std::vector<char> row_text_;
};

}  // namespace console_io
