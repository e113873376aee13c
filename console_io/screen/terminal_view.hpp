// The terminal as a view of the screen model and of the rows that scrolled off it: turns what
// the terminal shows now and what the model holds into the bytes that bring the one to the
// other. Each update is a value, made by one call and held by whoever sends it.
//
// The view writes the model's rows as a stream, relative to the terminal's cursor: a row
// comes in below the last one after CR LF (or, where the model continued a row past its last
// column, with no move at all), so the terminal scrolls its own window, and a row leaves its
// top only after it shows its final text. It never assumes where the rows above the cursor
// stand in the window: it paints above the cursor's row only rows it put there itself since
// the last resize, and after a change of width the window rows the cursor's row may have
// taken before it.
//
// What the view keeps between updates, since the next update is made from it: the sizes of
// the model and of the window; the model's bell and clear counters it has acted on, and
// whether it has set the terminal's state; where the terminal's cursor stands, in the model's
// rows and in the window, and what it knows of the window around it (after a resize, where
// the cursor's row may start); what the terminal shows on the rows it may paint again in
// place; what its callers asked of the next update (rows left out, the window overwritten);
// and room to form a row's bytes in, taken once. It only reads the model's rows and counters; its one call also asks
// the model to form skipped rows again and to keep the cursor's row, each where an update needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal_charset.hpp"
#include "screen/screen_model.hpp"

namespace console_io {

class TerminalView {
public:
    // What the update is for: output flowing, or the last one before the program waits for a
    // key or a line, or ends.
    enum class Moment : std::uint8_t { flowing, before_wait };

    // One update (defined below): its bytes, where in them the terminal may be left, and what
    // the view knew at each of its rows, for a terminal that stops there.
    class Update;

    // A view of a model of that size in a window of its own size (larger than the model's
    // 1000 columns or rows too); nothing of the model sent yet. Until the model is first
    // cleared, the view sends nothing of it. Takes all the memory the view keeps.
    // The terminal shows each byte as the charset says; the charset must outlive the view.
    void reset(int width, int height, int window_columns, int window_rows, const TerminalCharset& charset);

    // Room for the largest update a view of a model of that size makes (every kept row that
    // scrolled off and every screen row brought in as text, and the screen's rows painted
    // over in place, cell by cell at worst), its memory taken now, however long the output:
    // the value the first update is made in, each one after in the last.
    static Update update_room(int width, int height);

    // The one update: the bytes that bring the terminal from what the view knows it shows to
    // what the model holds now, made in the room of the last update, which is given up.
    //
    // Bells ring first (a few at most). Text goes out as text: blanks as blanks where that is
    // shorter than a cursor move, a row that the model continued past its last column goes on
    // without a cursor move in a window as wide as the model, and every other row begins with
    // CR LF.
    //
    // When the terminal lacks rows that the model no longer keeps (more scrolled off since
    // the last update than the history holds, or rows were left out), the updates while
    // output flows show only the screen's rows in the window's last rows and paint them again
    // in place. The update before a wait then catches up: the model forms its skipped rows
    // again where it has to, and the update sends the newest rows that scrolled off, from the
    // first the terminal lacks as far as the model keeps them, before the screen's.
    //
    // After a change of width whose row start is unsure (row_start_unsure), nothing is painted
    // while `row_start_awaited` (a position report is to tell); otherwise the farther start is
    // taken, so that no part of the cursor's row is left above its painting, to reach the
    // scrollback cut or run into the row after it (where the nearer start was the row's, the
    // row is painted over the window rows above it, whose rows are left out).
    //
    // Afterwards the model keeps the cursor's row as the cursor leaves it, for the next update
    // to finish even where it scrolls off unseen.
    Update update(ScreenModel& model, Moment moment, bool row_start_awaited, Update room);

    // How many more rows may scroll off the model before the next update and still be sent
    // by it; negative when it will send none of them.
    std::int64_t history_room(const ScreenModel& model) const;

    // The window has that size now. The terminal may have moved, pushed, pulled or rewrapped
    // the rows above the cursor's row: the next update paints the cursor's row whole, from
    // where it starts (see row_start_unsure), and nothing above it, and the view no longer
    // knows in which window row the cursor stands.
    // The terminal took the `last` update's bytes up to `taken` (all where that is its size or
    // more): the rest, made for the old size, is not to be sent and is cut off `last`, and
    // the row the terminal was painting is the cursor's row now; stopped before the first row
    // the update paints, the terminal stands where the update found it, and the view knows
    // what it knew then.
    void resize(int columns, int rows, Update& last, std::size_t taken);

    // The terminal no longer shows what the view put there (a return from a stop: the shell
    // or another program wrote to it, and may have left colours or modes set): the next update
    // sets the terminal's state as the first one does, paints the model's rows around the
    // cursor from the window's top, and sends none of the rows that scrolled off.
    void window_overwritten();

    // The next update shows the newest rows only: the rows that scrolled off since the last
    // one are left out (an end that must come at once).
    void leave_rows_out();

    // The next update before a wait sends of the rows that scrolled off only the newest that
    // take about that many bytes (a terminal that reads them slowly), the screen's rows after
    // them; the rows before them are left out.
    void send_scrolled_rows_within(std::size_t bytes) { scrolled_rows_budget_ = bytes; }

    // The terminal took the `last` update's bytes only up to that row start (one that
    // Update::row_start_at_or_after gave): the rows after it are left out, and the next update
    // shows the newest rows instead.
    void left_at(const Update& last, std::size_t row_start);

    // Whether the view knows in which window row the terminal's cursor stands.
    bool placement_known() const { return place_.placed(); }
    // The column a position report of the terminal's cursor gives (counted from 1), once an
    // update has put the cursor on the model's.
    int reported_column() const;
    // The terminal reported its cursor in that window row and column (counted from 1).
    void cursor_reported(int row, int column);

    // After a change of width with the cursor's row taking more than one window row: whether
    // that row starts as many window rows above the cursor as before (the terminal kept its
    // rows) or fewer or more (it rewrapped them at the new width) is not known, until a
    // position report tells (the column differs) or none is coming (see update).
    bool row_start_unsure() const { return place_.knowledge == Knowledge::row_start_unsure; }
    // The column a report gives where the terminal rewrapped the row.
    int reported_column_if_rewrapped() const { return row_start_unsure() ? row_start_.column_rewrapped : 0; }

    // Appends what is sent for a code page 852 byte.
    void append_glyph(std::string& out, std::uint8_t byte) const;

private:
    // What the view knows of the window, from the most to the least.
    enum class Knowledge : std::uint8_t {
        // The window row the cursor is on (Place::window_row), and that the cursor's row and
        // the rows the view put above it since the last resize show what it painted.
        rows_and_placement,
        // The same rows, but not the window row the cursor is on: since a resize it went down
        // Place::rows_down_unplaced rows, which tell it once they reach the window's bottom.
        rows,
        // A resize left the cursor's row as the terminal made of it: it is to be painted whole
        // from its start, row_start_.rows_up window rows above the cursor's. A report told
        // the window row the cursor is on.
        row_start_and_placement,
        // The same, the window row the cursor is on not known.
        row_start,
        // After a change of width: the cursor's row starts where it did (the terminal kept its
        // rows) or where it wraps at the new width (the terminal rewrapped them), one of two
        // window rows, which a report's column tells (row_start_). Nothing is painted until it
        // does or none is coming.
        row_start_unsure,
    };

    // Where the terminal's cursor stands, what the view knows of the window around it, and
    // what it may paint again in place.
    struct Place {
        // The row the cursor is on: its number in the model, whether it shows its final text.
        std::uint64_t row = 0;
        // While output flows with rows left out, the screen's rows are painted again in place:
        // live_rows rows up to the cursor's (else 1). The terminal holds no row numbered
        // gap_from or later but those.
        std::uint64_t gap_from = 0;
        int live_rows = 1;
        // The cursor's column in that row, counted in the model's cells.
        int column = 0;
        // The rows above the cursor's that the terminal holds joined with it as one line: each
        // painted through the last column of a window as wide as the model and wrapped into the
        // next. The same for the first live row, while there are more than one.
        int joined_rows = 0;
        int live_joined = 0;
        // The window row the cursor is on, where the view knows it, and the rows it went down
        // since it stopped knowing.
        int window_row = 0;
        int rows_down_unplaced = 0;
        bool row_final = false;
        // Waiting to wrap after a write into the window's last column.
        bool wrap_pending = false;
        bool painting_in_place = false;
        Knowledge knowledge = Knowledge::rows_and_placement;

        bool placed() const {
            return knowledge == Knowledge::rows_and_placement || knowledge == Knowledge::row_start_and_placement;
        }
        // The cursor's row shows what a resize made of it.
        bool cursor_row_resized() const {
            return knowledge == Knowledge::row_start_and_placement || knowledge == Knowledge::row_start ||
                   knowledge == Knowledge::row_start_unsure;
        }
    };
    // Where the cursor's row starts after a change of width, for a terminal that kept its
    // rows and one that rewrapped them: window rows above the cursor's, and the cursor's
    // column as a position report gives it; and the start it is painted from (rows_up), the
    // farther until a report tells. A terminal that rewraps lays out the rows it joined with
    // the cursor's (Place::joined_rows) again in one line with it: where the row would then
    // begin inside a window row, those rows_above are painted with it from the line's start
    // (kept, one window row each above the row's start). `guessed`: no report told which start
    // it is, and the farther was taken.
    struct RowStartAfterResize {
        int rows_up_kept;
        int column_kept;
        int rows_up_rewrapped;
        int column_rewrapped;
        int rows_above;
        int rows_up;
        bool guessed;
    };
    // The update being made, and the blank the terminal shows in the model's colour where it
    // clears a cell or scrolls one in.
    struct Painting {
        Update& update;
        std::string& out;
        Cell blank;
        // Every printable ASCII byte goes to the terminal as itself.
        bool ascii_as_is;
    };

    bool same_width() const { return window_columns_ == width_; }
    bool at_least_as_wide() const { return window_columns_ >= width_; }
    // The last of cells[0..text_end) that is not that blank, or -1: the row's cells from
    // text_end on are blanks (the model's NumberedRow::text_end), so they are not looked at.
    int last_non_blank(const Cell* cells, const Cell& blank, int text_end) const;
    Cell* live_row(int index) { return &live_[static_cast<std::size_t>(index) * static_cast<std::size_t>(width_)]; }

    // The same knowledge, and the window row the cursor is on (a row start that is unsure stays
    // so: only a report's column settles it).
    static Knowledge with_placement(Knowledge knowledge);
    // The first row to send of rows `first` on, before the screen's, for the rows that scrolled
    // off to fit the budget of send_scrolled_rows_within (about the bytes of their text and line
    // end each); `first` without one.
    std::uint64_t first_within_budget(const ScreenModel& model, std::uint64_t first) const;
    // Where an update before a wait catches up (see update): the first row the terminal lacks,
    // where the model no longer keeps it or the screen's rows were painted in place; none
    // where the update brings in every row the terminal lacks anyway.
    std::optional<std::uint64_t> catch_up_from(const ScreenModel& model) const;
    // The row start after a change of width is unsure and no report is coming: the farther is
    // taken.
    void settle_row_start();
    // The bytes of an update, once the model has formed its rows for it.
    void paint(Painting& p, const ScreenModel& model, Moment moment, std::optional<std::uint64_t> catch_up);

    // Cursor moves, and the bookkeeping of where they leave it.
    void moved_down(int rows);
    // The bookkeeping of a CR LF.
    void went_to_new_line();
    void moved_up(int rows);
    // That many window rows up or down (none for 0 or less), the column kept.
    void go_up(Painting& p, int rows);
    void go_down(Painting& p, int rows);
    // To the window row's first column (CR), then that many window rows up.
    void return_up(Painting& p, int rows);
    void new_line(Painting& p);
    // Into a row that continues the one above, which waits to wrap at its end: the row's first
    // glyph makes the terminal wrap into it, and so join the two.
    void wrap_into_row(Painting& p, const Cell* wanted);
    void move_in_row(Painting& p, int column, const Cell* shown);
    void put_cell(Painting& p, const Cell& cell);
    int erase_after_first_cell(Painting& p, const Cell& first);
    void place_cursor(Painting& p, const ScreenModel& model);

    // Painting rows.
    // The painting starts at the window's top: no row left out, nothing left of an earlier
    // size or of a stop.
    void start_at_window_top();
    void paint_clear(Painting& p, const ScreenModel& model);
    void paint_whole_window(Painting& p, const ScreenModel& model);
    bool paint_cursor_row(Painting& p, const ScreenModel& model, std::uint64_t last);
    void paint_joined_rows(Painting& p, const ScreenModel& model, std::uint64_t first, std::uint64_t last);
    int bring_in_row(Painting& p, const Cell* wanted);
    void paint_rows(Painting& p, const ScreenModel& model, std::uint64_t first, std::uint64_t last,
                    bool over_cursor_row, int live_from);
    void paint_in_place(Painting& p, const ScreenModel& model, std::uint64_t first, std::uint64_t last, bool keep_live);
    void paint_over(Painting& p, const ScreenModel::NumberedRow& row, Cell* shown, bool through_last_column,
                    int length);
    void paint_on_blanks(Painting& p, const ScreenModel::NumberedRow& row, bool through_last_column, int length,
                         int from = 0);
    void paint_anew(Painting& p, const ScreenModel::NumberedRow& row, bool through_last_column, int length);
    // The cursor is on the row numbered `number` now, to paint it.
    void enter_row(Painting& p, std::uint64_t number, std::uint64_t last);
    // The same right after the line end of the row start marked last.
    void enter_row_after_line_end(Painting& p, std::uint64_t number, std::uint64_t last);
    void mark_row_start(Painting& p);
    // The cursor has just moved onto the row it is to paint.
    void mark_row_entry(Painting& p);
    const TerminalGlyph& glyph(std::uint8_t byte) const { return charset_->glyphs[byte]; }

    // What the terminal is sent for each byte.
    const TerminalCharset* charset_ = nullptr;
    int width_ = 0;
    int window_columns_ = 0;
    int window_rows_ = 0;
    std::uint64_t bells_seen_ = 0;
    std::uint64_t clears_seen_ = 0;
    bool started_ = false;
    Place place_;
    RowStartAfterResize row_start_{};
    bool left_out_ = false;
    bool window_overwritten_ = false;
    std::optional<std::size_t> scrolled_rows_budget_;
    // What the terminal shows on the live rows, top to bottom.
    std::vector<Cell> live_;
    // Room to form one row's bytes in.
    std::vector<char> row_text_;
};

// One update, a value that its sender holds until the terminal has taken it and then hands
// back as the room of the next.
class TerminalView::Update {
public:
    const std::string& bytes() const { return bytes_; }

    // The first offset, at or after `taken`, in the bytes at which a row begins and the
    // terminal may be left; the bytes' size when there is none.
    std::size_t row_start_at_or_after(std::size_t taken) const;

private:
    friend class TerminalView;

    // A point in the bytes, with where the terminal's cursor stands and what the view knows
    // there.
    struct Mark {
        std::size_t offset;
        Place place;
    };
    // The first row start at or after that offset.
    std::vector<Mark>::const_iterator first_row_start_from(std::size_t offset) const;

    std::string bytes_;
    // Where a row begins and the terminal may be left.
    std::vector<Mark> row_starts_;
    // Where the cursor has moved onto each row to paint it: a terminal stopped after it shows
    // that row in part at most.
    std::vector<Mark> row_entries_;
    // The entries into the row after the cursor's right after a row start's line end, kept
    // by where they are and that row start only: an update before a wait enters thousands of
    // rows so, and a mark of their own would double the memory its marks take.
    struct EntryAfterLineEnd {
        std::uint32_t offset;
        std::uint32_t row_start;
    };
    std::vector<EntryAfterLineEnd> entries_after_line_end_;
    // The view as the update found it, for a terminal stopped before the first row entry.
    Place place_before_;
    std::uint64_t clears_seen_before_ = 0;
    bool window_overwritten_before_ = false;
};

}  // namespace console_io
