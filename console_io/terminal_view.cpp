#include "terminal_view.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "terminal_charset.hpp"

namespace console_io {

namespace {

constexpr int max_bells_per_update = 4;
// The longest glyph sent for a byte, and what a row may cost beside its glyphs (moves, line
// ends, erasing): bounds on an update's size.
constexpr std::size_t longest_glyph = 3;
constexpr std::size_t row_overhead = 24;

// Brings the terminal into the state the view relies on, whatever an earlier program left:
// colours and attributes reset, auto-wrap on, G0 the ASCII set and selected, insert mode off,
// origin mode off, the cursor shown, no scroll region.
constexpr char terminal_state[] = "\x1b[0m\x1b[?7h\x1b(B\x0f\x1b[4l\x1b[?6l\x1b[?25h\x1b[r";

// Forms the glyphs of cells[from..to) at `next`, which has room for four bytes a cell; gives
// the end.
char* append_glyphs(const Cell* cells, int from, int to, char* next) {
    for (int c = from; c < to; ++c) {
        const TerminalGlyph& glyph = terminal_glyph(cells[c].byte);
        std::memcpy(next, glyph.bytes, sizeof glyph.bytes);
        next += glyph.length;
    }
    return next;
}

int digits(int value) { return value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1; }

// Bytes of ESC [ n C (and of ESC [ n A, ESC [ n B).
int cursor_move_cost(int columns) { return columns == 1 ? 3 : 3 + digits(columns); }

void append_move(std::string& out, int count, char final_byte) {
    out += "\x1b[";
    if (count > 1) out += std::to_string(count);
    out += final_byte;
}

// Where a cursor in `column` of a model row stands in a window `width` columns wide: the
// window row among those the row takes, and the window column. Waiting to wrap, it stands on
// the last column of the row it filled.
struct WindowSpot {
    int row;
    int column;
};
WindowSpot window_spot(int column, bool wrap_pending, int width) {
    if (wrap_pending) return {(column - 1) / width, width - 1};
    return {column / width, column % width};
}

}  // namespace

void TerminalView::append_glyph(std::string& out, std::uint8_t byte) {
    const TerminalGlyph& glyph = terminal_glyph(byte);
    out.append(glyph.bytes, static_cast<std::size_t>(glyph.length));
}

void TerminalView::reset(int width, int height, int window_columns, int window_rows) {
    width_ = width;
    height_ = height;
    window_columns_ = std::max(1, window_columns);
    window_rows_ = std::max(1, window_rows);
    bells_seen_ = 0;
    clears_seen_ = 0;
    started_ = false;
    place_ = Place{};
    cursor_row_unknown_ = false;
    start_unsure_ = false;
    left_out_ = false;
    repaint_whole_ = false;
    sealing_ = false;
    const auto cells = static_cast<std::size_t>(width);
    live_.assign(cells * static_cast<std::size_t>(height), Cell{});
    live_numbers_.assign(static_cast<std::size_t>(height), 0);
    row_text_.assign(4 * cells + 16, 0);
    // The largest update: every kept row that scrolled off and every screen row brought in
    // as text, and the screen's rows painted over in place, cell by cell at worst.
    const std::size_t rows_brought_in =
        static_cast<std::size_t>(ScreenModel::history_rows) + 2 * static_cast<std::size_t>(height) + 2;
    const std::size_t rows_in_place = static_cast<std::size_t>(height) + 2;
    // Written once now, so that the memory is taken at the start, however long the output.
    out_.assign(rows_brought_in * (longest_glyph * cells + row_overhead) +
                    rows_in_place * ((longest_glyph + 6) * cells + row_overhead) + 256,
                '\0');
    out_.clear();
    const std::size_t most_rows =
        static_cast<std::size_t>(ScreenModel::history_rows) + 3 * static_cast<std::size_t>(height) + 4;
    row_starts_.assign(most_rows, RowStart{});
    row_starts_.clear();
    row_entries_.assign(most_rows, RowStart{});
    row_entries_.clear();
    place_before_update_ = place_;
}

void TerminalView::resize(int columns, int rows, std::size_t taken) {
    if (taken < out_.size()) {
        // The terminal stopped in the row whose painting it had begun, or before the first.
        auto entry = std::upper_bound(row_entries_.begin(), row_entries_.end(), taken,
                                      [](std::size_t offset, const RowStart& row) { return offset < row.offset; });
        if (entry == row_entries_.begin()) {
            place_ = place_before_update_;
            clears_seen_ = clears_seen_before_update_;
            repaint_whole_ = repaint_whole_before_update_;
        } else {
            place_ = std::prev(entry)->place;
        }
        out_.resize(taken);
        row_starts_.clear();
        row_entries_.clear();
    }
    const WindowSpot at_old_width = window_spot(place_.column, place_.wrap_pending, window_columns_);
    window_columns_ = std::max(1, columns);
    window_rows_ = std::max(1, rows);
    const WindowSpot at_new_width = window_spot(place_.column, place_.wrap_pending, window_columns_);
    // A terminal that kept its rows still shows the row as the last paint left it, cut at a
    // narrower width; one that rewraps wraps it at the newest width.
    RowStartAfterResize& start = resized_start_;
    const bool again = cursor_row_unknown_;
    if (!again) {
        start.rows_up_kept = at_old_width.row;
        start.column_kept = at_old_width.column + 1;
    }
    start.column_kept = std::min(start.column_kept, window_columns_);
    start.rows_up_rewrapped = at_new_width.row;
    start.column_rewrapped = at_new_width.column + 1;
    // Unless a report tells otherwise, the farther start (see settle_row_start).
    rows_up_ = std::max(start.rows_up_kept, start.rows_up_rewrapped);
    start_unsure_ = start.rows_up_kept != start.rows_up_rewrapped;
    // The rows painted again in place are the terminal's now; the cursor's row stays the
    // one to finish.
    if (place_.live_rows > 1) {
        std::copy_n(live_row(place_.live_rows - 1), width_, live_row(0));
        live_numbers_[0] = live_numbers_[static_cast<std::size_t>(place_.live_rows - 1)];
    }
    place_.live_rows = 1;
    place_.repainting = false;
    place_.window_row = -1;
    place_.rows_down_unplaced = 0;
    cursor_row_unknown_ = true;
}

void TerminalView::repaint_whole() { repaint_whole_ = true; }

void TerminalView::leave_rows_out() { left_out_ = true; }

void TerminalView::cursor_reported(int row, int column) {
    place_.window_row = std::clamp(row - 1, 0, window_rows_ - 1);
    place_.rows_down_unplaced = 0;
    if (!start_unsure_) return;
    start_unsure_ = false;
    // A column that both give leaves it open: the farther start stays.
    if (column != resized_start_.column_kept)
        rows_up_ = resized_start_.rows_up_rewrapped;
    else if (column != resized_start_.column_rewrapped)
        rows_up_ = resized_start_.rows_up_kept;
}

void TerminalView::settle_row_start() { start_unsure_ = false; }

int TerminalView::reported_column() const {
    if (start_unsure_) return resized_start_.column_kept;
    return window_spot(place_.column, place_.wrap_pending, window_columns_).column + 1;
}

int TerminalView::last_non_blank(const Cell* cells) const {
    int last = width_ - 1;
    while (last >= 0 && cells[last] == blank_) --last;
    return last;
}

namespace {

// The number of the oldest row the model keeps.
std::uint64_t oldest_kept(const ScreenModel& model) { return std::min(model.oldest_kept_scroll(), model.scrolls()); }

}  // namespace

std::int64_t TerminalView::history_room(const ScreenModel& model) const {
    if (repaint_whole_) return -1;
    // The first row the terminal does not hold yet and an update may still send.
    const std::uint64_t wanted = model.clears() != clears_seen_ ? model.cleared_at()
                                 : place_.repainting            ? place_.gap_from
                                                                : place_.row + 1;
    const std::uint64_t gone = model.scrolls() > wanted ? model.scrolls() - wanted : 0;
    if (gone > static_cast<std::uint64_t>(ScreenModel::history_rows)) return -1;
    return ScreenModel::history_rows - static_cast<std::int64_t>(gone);
}

bool TerminalView::seals_next(const ScreenModel& model) {
    sealing_ = false;
    seal_from_.reset();
    if (model.clears() == 0 || repaint_whole_) return false;
    const bool cleared = model.clears() != clears_seen_;
    if (left_out_ && !cleared) return false;
    const std::uint64_t last = model.scrolls() + static_cast<std::uint64_t>(model.cursor_row());
    // After a clear the update paints from the first row after it.
    const std::uint64_t painted = cleared ? model.cleared_at() : place_.row;
    const bool repainting = place_.repainting && !cleared;
    const std::uint64_t wanted = repainting ? place_.gap_from : painted + 1;
    if (!repainting && painted >= last) return false;
    // The rows from `wanted` on, as far as kept; more of them scrolled off than the model
    // keeps where the first is not kept, and it is to form them again.
    seal_from_ = wanted;
    const bool formed_again = !model.keeps_row(wanted);
    sealing_ = repainting || formed_again;
    return formed_again;
}

// --- The terminal's cursor ---

void TerminalView::moved_down(int rows) {
    if (place_.window_row >= 0) {
        place_.window_row = std::min(place_.window_row + rows, window_rows_ - 1);
        return;
    }
    // After as many line feeds as the window has rows, the cursor is on its bottom row.
    place_.rows_down_unplaced += rows;
    if (place_.rows_down_unplaced >= window_rows_ - 1) place_.window_row = window_rows_ - 1;
}

void TerminalView::moved_up(int rows) {
    if (place_.window_row >= 0)
        place_.window_row = std::max(place_.window_row - rows, 0);
    else
        place_.rows_down_unplaced = std::max(place_.rows_down_unplaced - rows, 0);
}

void TerminalView::go_up(int rows) {
    if (rows <= 0) return;
    append_move(out_, rows, 'A');
    moved_up(rows);
}

void TerminalView::go_down(int rows) {
    if (rows <= 0) return;
    append_move(out_, rows, 'B');
    moved_down(rows);
}

void TerminalView::return_up(int rows) {
    out_ += '\r';
    place_.column = 0;
    place_.wrap_pending = false;
    go_up(rows);
}

void TerminalView::new_line() {
    out_ += "\r\n";
    place_.column = 0;
    place_.wrap_pending = false;
    moved_down(1);
}

// Writes `first` in the row's first column, the cursor there, and erases the rest of the
// window after it; returns the column the cursor is in then. An erase from the window's top
// left corner would make a terminal multiplexer move the whole screen into its history.
int TerminalView::erase_after_first_cell(const Cell& first) {
    if (window_columns_ == 1) {
        out_ += "\x1b[J";
        return 0;
    }
    put_cell(first);
    out_ += "\x1b[J";
    return 1;
}

void TerminalView::put_cell(const Cell& cell) {
    // Waiting to wrap, the terminal goes on in the next row before it writes.
    if (place_.wrap_pending) {
        place_.wrap_pending = false;
        moved_down(1);
    }
    append_glyph(out_, cell.byte);
    ++place_.column;
    place_.wrap_pending = place_.column % window_columns_ == 0;
}

// Moves the cursor to a column of its row, which shows `shown`. In a window narrower than the
// model the row takes several window rows: up and down within them, then along the one.
void TerminalView::move_in_row(int column, const Cell* shown) {
    const int columns = window_columns_;
    const bool pending = place_.wrap_pending;
    const WindowSpot from_spot = window_spot(place_.column, pending, columns);
    const int from_row = from_spot.row;
    const int from_column = from_spot.column;
    const int to_row = column / columns;
    const int to_column = column % columns;
    if (!pending && from_row == to_row && from_column == to_column) return;
    bool still_pending = pending;
    if (to_row != from_row) {
        go_up(from_row - to_row);
        go_down(to_row - from_row);
        still_pending = false;
    }
    // Along the window row: the cells the terminal shows again as text where that is
    // shorter than a move, from the row's start after CR or from where the cursor is.
    const Cell* cells = shown + static_cast<std::ptrdiff_t>(to_row) * columns;
    const auto forward_cost = [&](int from, int to) {
        if (to <= from) return 0;
        const int move = cursor_move_cost(to - from);
        if (to - from >= move) return move;
        int text = 0;
        for (int c = from; c < to; ++c) text += terminal_glyph(cells[c].byte).length;
        return std::min(text, move);
    };
    int from = 0;
    int best = 1 + forward_cost(0, to_column);
    bool carriage_return = true;
    if (!still_pending && to_column >= from_column) {
        const int cost = forward_cost(from_column, to_column);
        if (cost < best) {
            best = cost;
            carriage_return = false;
            from = from_column;
        }
    }
    const int back = from_column - to_column;
    if (!still_pending && back > 0 && back < best) {
        out_.append(static_cast<std::size_t>(back), '\b');
    } else {
        if (carriage_return) out_ += '\r';
        if (to_column > from) {
            if (forward_cost(from, to_column) < cursor_move_cost(to_column - from)) {
                for (int c = from; c < to_column; ++c) append_glyph(out_, cells[c].byte);
            } else {
                append_move(out_, to_column - from, 'C');
            }
        }
    }
    place_.column = column;
    place_.wrap_pending = false;
}

// --- Painting rows ---

// Paints a row on a window row that shows blanks from the cursor on, the cursor in column
// `from` of the row (0 but where a row continued the one above, whose first glyph went first).
// `length`: at least that many cells are written, blanks too (the cursor's row in a narrow
// window, so that the cursor's place exists).
void TerminalView::paint_fresh(const Cell* wanted, bool through_last_column, int length, int from) {
    place_.column = from;
    const int last_text = through_last_column ? width_ - 1 : last_non_blank(wanted);
    const int cover = std::max(last_text + 1, length);
    if (cover <= from) return;
    // Through the last column, the last cell is written whatever it holds, so that the
    // terminal wraps; blanks before it may be moved over. A move cannot cross the window's
    // last column: in a narrower window blanks are blanks.
    const int blanks_end = through_last_column ? width_ - 1 : last_text + 1;
    const bool moves = at_least_as_wide();
    // Rows come by the thousand: formed in room for the longest text a row can take (every
    // glyph 4 bytes, or a cursor move instead of blanks), then appended at once.
    char* const first = row_text_.data();
    char* next = first;
    int c = from;
    while (c < cover) {
        // A blank alone is a blank; only a run of them may be shorter as a cursor move.
        if (moves && wanted[c] == blank_ && c + 1 < blanks_end && wanted[c + 1] == blank_) {
            int run = c + 2;
            while (run < blanks_end && wanted[run] == blank_) ++run;
            const int blanks = run - c;
            if (blanks < cursor_move_cost(blanks)) {
                std::memset(next, ' ', static_cast<std::size_t>(blanks));
                next += blanks;
            } else {
                *next++ = '\x1b';
                *next++ = '[';
                next = std::to_chars(next, next + 4, blanks).ptr;
                *next++ = 'C';
            }
            c = run;
            continue;
        }
        next = append_glyphs(wanted, c, c + 1, next);
        ++c;
    }
    out_.append(first, static_cast<std::size_t>(next - first));
    // The terminal wrapped on its own after each of its full rows but the last.
    const int columns = window_columns_;
    const int wraps = (cover - 1) / columns - from / columns;
    if (wraps > 0) moved_down(wraps);
    place_.column = cover;
    place_.wrap_pending = cover % columns == 0;
}

// Paints a row anew from its first column, the cursor there, over whatever the window shows
// from there on.
void TerminalView::paint_anew(const Cell* wanted, bool through_last_column, int length) {
    paint_fresh(wanted, through_last_column, length, erase_after_first_cell(wanted[0]));
}

// A row that continues the one above, which waits to wrap at its end: the row's first glyph
// makes the terminal move on into it, and so join the two.
void TerminalView::join_row(const Cell* wanted) {
    place_.column = 0;
    put_cell(wanted[0]);
}

// Paints a row over what the terminal shows on the cursor's row: only the cells that differ,
// with the short gaps between them, and the rest erased where the model is blank. In a window
// narrower than the model the row is erased from its start and painted anew.
void TerminalView::paint_over(const Cell* wanted, Cell* shown, bool through_last_column, int length) {
    const int end = width_;
    if (!at_least_as_wide()) {
        move_in_row(0, shown);
        paint_anew(wanted, false, length);
        std::copy(wanted, wanted + end, shown);
        return;
    }
    const int last_text = last_non_blank(wanted);
    // A run of text goes on over the cells to change and over gaps of a few cells the
    // terminal already shows, whose text again is shorter than a cursor move over them.
    const auto bridges_gap = [&](int from) {
        constexpr int longest_gap = 2;
        int to = from;
        while (to <= last_text && to - from <= longest_gap && wanted[to] == shown[to]) ++to;
        if (to > last_text || to - from > longest_gap) return false;
        int text = 0;
        for (int c = from; c < to; ++c) text += terminal_glyph(shown[c].byte).length;
        return text < cursor_move_cost(to - from);
    };
    const auto run_goes_on = [&](int at) {
        return through_last_column || (at <= last_text && (!(wanted[at] == shown[at]) || bridges_gap(at)));
    };
    int c = 0;
    while (c < end) {
        const bool must = through_last_column && c == end - 1;
        if (wanted[c] == shown[c] && !must) {
            ++c;
            continue;
        }
        move_in_row(c, shown);
        if (c > last_text && !through_last_column) {
            // The rest of the row is blank on the model.
            out_ += "\x1b[K";
            std::fill(shown + c, shown + end, blank_);
            return;
        }
        int run_end = c + 1;
        while (run_end < end && run_goes_on(run_end)) ++run_end;
        // The run's glyphs at once; in a window as wide as the model or wider it wraps at
        // most at its end, after the last column.
        char* const first = row_text_.data();
        out_.append(first, static_cast<std::size_t>(append_glyphs(wanted, c, run_end, first) - first));
        std::copy(wanted + c, wanted + run_end, shown + c);
        place_.column = run_end;
        place_.wrap_pending = run_end % window_columns_ == 0;
        c = run_end;
    }
}

void TerminalView::mark_row_start() { row_starts_.push_back({out_.size(), place_}); }

void TerminalView::mark_row_entry() {
    // Stopped here, the terminal shows the row in part at most.
    Place entered = place_;
    entered.row_final = false;
    row_entries_.push_back({out_.size(), entered});
}

void TerminalView::enter_row(std::uint64_t number, std::uint64_t last) {
    place_.row = number;
    place_.row_final = number < last;
    mark_row_entry();
}

// Finishes the row the cursor is on: its cells as the model has them now, or as they were
// when the cursor left it. False when that row is no longer known and does not show its final
// text: the next row is then painted over it.
bool TerminalView::finish_cursor_row(const ScreenModel& model, std::uint64_t last) {
    const bool whole = std::exchange(cursor_row_unknown_, false);
    const int rows_up = std::exchange(rows_up_, 0);
    if (place_.row_final && !whole) return true;
    const ScreenModel::KeptRow kept_row = model.kept_row();
    const ScreenModel::NumberedRow row =
        kept_row.row.cells != nullptr && kept_row.number == place_.row ? kept_row.row : model.numbered_row(place_.row);
    Cell* shown = live_row(place_.live_rows - 1);
    if (whole) {
        // After a resize the terminal may have moved, cut or rewrapped the row: to its first
        // column, as far up as it is known to start.
        return_up(rows_up);
    }
    if (row.cells == nullptr) {
        if (!whole) return place_.row_final;
        // A row no longer kept, in whatever state the resize left it: erased, for the next
        // row to be painted over a row known to be blank.
        erase_after_first_cell(blank_);
        std::fill_n(shown, width_, blank_);
        return false;
    }
    const bool through = same_width() && row.continued;
    const int length = place_.row == last ? model.cursor_column() : 0;
    mark_row_entry();
    if (whole) {
        // Painted anew, the rest of the window erased.
        paint_anew(row.cells, through, length);
        std::copy(row.cells, row.cells + width_, shown);
    } else {
        paint_over(row.cells, shown, through, length);
    }
    place_.row_final = place_.row < last;
    return true;
}

// Paints the rows numbered first..last, each below the last: the first over the cursor's row
// when `over_cursor_row`, the rest brought in after CR LF or continuing the row above. With
// `live_from` of 0 or more, what they show is kept as the live rows from that index on, to be
// painted again in place; else only the last, as the cursor's row.
void TerminalView::paint_rows(const ScreenModel& model, std::uint64_t first, std::uint64_t last, bool over_cursor_row,
                              int live_from) {
    int index = live_from;
    for (std::uint64_t number = first; number <= last; ++number) {
        const ScreenModel::NumberedRow row = model.numbered_row(number);
        const bool through = same_width() && row.continued && number < last;
        const int length = number == last ? model.cursor_column() : 0;
        Cell* const shown = live_row(live_from >= 0 ? index : 0);
        if (number == first && over_cursor_row) {
            Cell* const stale = live_row(place_.live_rows - 1);
            enter_row(number, last);
            paint_over(row.cells, stale, through, length);
            if (stale != shown) std::copy(stale, stale + width_, shown);
        } else {
            mark_row_start();
            if (same_width() && place_.wrap_pending) {
                join_row(row.cells);
                enter_row(number, last);
                paint_fresh(row.cells, through, length, 1);
            } else {
                new_line();
                enter_row(number, last);
                paint_fresh(row.cells, through, length);
            }
            if (live_from >= 0 || number == last) std::copy(row.cells, row.cells + width_, shown);
        }
        live_numbers_[static_cast<std::size_t>(live_from >= 0 ? index : 0)] = number;
        place_.live_rows = live_from >= 0 ? index + 1 : 1;
        ++index;
    }
}

// Paints the rows numbered from `first` over the live rows, in place, and brings in the rest
// up to `last` below them; fewer rows than the live rows leave the rest of them erased. With
// `keep_live` they are all live rows afterwards.
//
// The terminal may be left, or the window resized, at any row of the painting, and push the
// window's top rows into its scrollback; bytes made for the old size may even reach it after
// the resize, where a move up stops at the window's top and a row takes more window rows than
// it was made for. So the painting goes down from the first live row's start, over a window
// erased from there on, one row after the other as a stream: wherever the painting stops, and
// at whatever width the terminal takes it, the window shows whole rows below the rows it
// showed, in order, and a row that wraps pushes only whole rows out of the window's top.
void TerminalView::repaint_live_rows(const ScreenModel& model, std::uint64_t first, std::uint64_t last,
                                     bool keep_live) {
    const int live = place_.live_rows;
    const int in_place = static_cast<int>(std::min<std::uint64_t>(last + 1 - first, static_cast<std::uint64_t>(live)));
    // Up to the first live row's start: in a narrower window the cursor's row may take several
    // window rows, the cursor on any of them.
    return_up(live - 1 + window_spot(place_.column, place_.wrap_pending, window_columns_).row);
    for (int i = 0; i < in_place; ++i) {
        const std::uint64_t number = first + static_cast<std::uint64_t>(i);
        const ScreenModel::NumberedRow row = model.numbered_row(number);
        const bool through = same_width() && row.continued && number < last;
        int from = 0;
        if (i == 0) {
            enter_row(number, last);
            from = erase_after_first_cell(row.cells[0]);
        } else if (same_width() && place_.wrap_pending) {
            join_row(row.cells);
            enter_row(number, last);
            from = 1;
        } else {
            new_line();
            enter_row(number, last);
        }
        paint_fresh(row.cells, through, number == last ? model.cursor_column() : 0, from);
        std::copy(row.cells, row.cells + width_, live_row(i));
        live_numbers_[static_cast<std::size_t>(i)] = number;
    }
    const std::uint64_t after = first + static_cast<std::uint64_t>(in_place);
    if (after <= last) {
        place_.live_rows = in_place;
        paint_rows(model, after, last, false, keep_live ? in_place : -1);
    } else if (keep_live) {
        place_.live_rows = in_place;
    } else {
        std::copy_n(live_row(in_place - 1), width_, live_row(0));
        live_numbers_[0] = live_numbers_[static_cast<std::size_t>(in_place - 1)];
        place_.live_rows = 1;
    }
}

void TerminalView::paint_clear(const ScreenModel& model) {
    out_ += "\x1b[H\x1b[2J";
    clears_seen_ = model.clears();
    start_at_window_top();
    place_.row = model.cleared_at();
    std::fill_n(live_row(0), width_, blank_);
    live_numbers_[0] = place_.row;
}

void TerminalView::start_at_window_top() {
    place_ = Place{};
    left_out_ = false;
    repaint_whole_ = false;
    cursor_row_unknown_ = false;
    start_unsure_ = false;
}

// The model's rows up to the cursor's, as many as the window shows, painted from the window's
// top over whatever the terminal shows, the rest of the window erased.
void TerminalView::paint_whole(const ScreenModel& model) {
    out_ += "\x1b[H";
    start_at_window_top();
    const int cursor_row = model.cursor_row();
    int rows = 0;
    for (int used = 0, r = cursor_row; r >= 0; --r) {
        const int cells = std::max(last_non_blank(model.row(r)) + 1, r == cursor_row ? model.cursor_column() + 1 : 1);
        used += at_least_as_wide() ? 1 : (cells + window_columns_ - 1) / window_columns_;
        if (used > window_rows_) break;
        ++rows;
    }
    rows = std::max(rows, 1);
    const std::uint64_t last = model.scrolls() + static_cast<std::uint64_t>(cursor_row);
    const std::uint64_t first = last + 1 - static_cast<std::uint64_t>(rows);
    // The first row's first cell, and the rest of the window erased: the first row is then
    // painted over a row that shows only that cell.
    Cell* const shown = live_row(0);
    std::fill_n(shown, width_, blank_);
    const ScreenModel::NumberedRow top = model.numbered_row(first);
    if (erase_after_first_cell(top.cells[0]) == 1) shown[0] = top.cells[0];
    place_.row = first;
    paint_rows(model, first, last, true, -1);
}

void TerminalView::place_cursor(const ScreenModel& model) {
    Cell* const shown = live_row(place_.live_rows - 1);
    const int column = model.cursor_column();
    if (place_.wrap_pending && column == place_.column) {
        // The cursor's place begins the next window row, which exists only once the terminal
        // wraps into it: a blank there, and back onto it.
        put_cell(shown[column]);
        out_ += '\b';
        place_.column = column;
        return;
    }
    move_in_row(column, shown);
}

const std::string& TerminalView::update(const ScreenModel& model, Moment moment) {
    out_.clear();
    row_starts_.clear();
    row_entries_.clear();
    place_before_update_ = place_;
    clears_seen_before_update_ = clears_seen_;
    repaint_whole_before_update_ = repaint_whole_;
    const std::uint64_t bells = model.bells() - bells_seen_;
    bells_seen_ = model.bells();
    out_.append(static_cast<std::size_t>(std::min<std::uint64_t>(bells, max_bells_per_update)), '\a');
    if (model.clears() == 0) return out_;
    // A cleared or scrolled-in cell on the terminal is a blank in the console's colour.
    blank_ = Cell{' ', model.colour()};
    const bool sealing = std::exchange(sealing_, false) && moment == Moment::before_wait;
    if (!sealing) seal_from_.reset();
    const bool cleared = model.clears() != clears_seen_;
    // Nothing before the terminal has told where the cursor's row starts.
    if (start_unsure_ && !cleared && !repaint_whole_) return out_;
    // The state the view relies on, at the first paint and again at a return from a stop: the
    // shell or another program may have changed it meanwhile.
    if (!started_ || repaint_whole_) out_ += terminal_state;
    started_ = true;
    if (cleared) {
        paint_clear(model);
    } else if (repaint_whole_) {
        paint_whole(model);
        place_cursor(model);
        return out_;
    }
    const int cursor_row = model.cursor_row();
    const std::uint64_t last = model.scrolls() + static_cast<std::uint64_t>(cursor_row);
    // In a window narrower than the model only the cursor's row is painted again in place.
    const int rows_in_window = at_least_as_wide() ? std::min(cursor_row + 1, window_rows_) : 1;
    if (place_.repainting) {
        if (moment == Moment::before_wait && !left_out_) {
            // The rows the terminal lacks, as far as kept, then the screen's, over the rows
            // painted again in place: none of those reached the scrollback.
            const std::uint64_t first = std::max(oldest_kept(model), sealing ? *seal_from_ : place_.gap_from);
            place_.repainting = false;
            repaint_live_rows(model, first, last, false);
        } else {
            // The screen's newest rows that the terminal lacks, at least as many as before.
            const auto rows = static_cast<std::uint64_t>(std::max(place_.live_rows, rows_in_window));
            const std::uint64_t first = std::max(place_.gap_from, last + 1 - std::min(rows, last + 1));
            const bool keep_live = moment == Moment::flowing;
            place_.repainting = keep_live;
            repaint_live_rows(model, first, last, keep_live);
        }
    } else if (cleared && sealing) {
        // The newest rows from the cleared screen's first on, the first over it: the model's
        // numbers of the rows before them have changed.
        paint_rows(model, std::max(oldest_kept(model), *seal_from_ - 1), last, true, -1);
    } else {
        const bool finished = finish_cursor_row(model, last);
        if (place_.row < last) {
            const std::uint64_t next = place_.row + 1;
            if (!left_out_ && !sealing && model.keeps_row(next)) {
                paint_rows(model, next, last, !finished, -1);
            } else if (sealing) {
                paint_rows(model, std::max(oldest_kept(model), next), last, !finished, -1);
            } else {
                // Rows are left out: the screen's rows, as many as the window shows.
                const std::uint64_t gap_from = finished ? next : place_.row;
                const std::uint64_t first = std::max(gap_from, last + 1 - static_cast<std::uint64_t>(rows_in_window));
                const bool flowing = moment == Moment::flowing;
                paint_rows(model, first, last, !finished, flowing ? 0 : -1);
                place_.repainting = flowing;
                place_.gap_from = gap_from;
            }
        }
    }
    left_out_ = false;
    place_cursor(model);
    return out_;
}

std::vector<TerminalView::RowStart>::const_iterator TerminalView::first_row_start_from(std::size_t offset) const {
    return std::lower_bound(row_starts_.begin(), row_starts_.end(), offset,
                            [](const RowStart& row, std::size_t at) { return row.offset < at; });
}

std::size_t TerminalView::row_start_at_or_after(std::size_t taken) const {
    const auto start = first_row_start_from(taken);
    return start == row_starts_.end() ? out_.size() : start->offset;
}

void TerminalView::left_at(std::size_t row_start) {
    const auto start = first_row_start_from(row_start);
    if (start == row_starts_.end() || start->offset != row_start) return;
    place_ = start->place;
    place_.row_final = true;
    // A row that shows its final text needs no live copy.
    if (!place_.repainting) place_.live_rows = 1;
    left_out_ = true;
}

}  // namespace console_io
