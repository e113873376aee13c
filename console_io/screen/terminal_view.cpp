#include "screen/terminal_view.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <utility>

#include "host/terminal_charset.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
char* append_glyphs(const TerminalCharset& charset, const Cell* cells, int from, int to, char* next) {
    for (int c = from; c < to; ++c) {
        const TerminalGlyph& glyph = charset.glyphs[cells[c].byte];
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

// --- Eight cells at a time, for the thousands of rows an update before a wait may bring in ---
// With SSE2 (every x86-64), eight cells are one vector; elsewhere the cells go one by one.

// Whether every printable ASCII byte goes to the terminal as itself (UTF-8 and the 8-bit
// charsets): runs of such cells then need no glyph table.
bool printable_ascii_as_is(const TerminalCharset& charset) {
    for (int byte = 0x20; byte < 0x7F; ++byte) {
        const TerminalGlyph& glyph = charset.glyphs[static_cast<std::size_t>(byte)];
        if (glyph.length != 1 || glyph.bytes[0] != static_cast<char>(byte)) return false;
    }
    return true;
}

#if defined(__SSE2__)
constexpr bool eight_cells_at_once = true;

__m128i eight_cells(const Cell* cells) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)); }

__m128i eight_times(const Cell& cell) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, byte) == 0 && std::endian::native == std::endian::little);
    return _mm_set1_epi16(static_cast<short>(cell.byte | cell.colour << 8));
}

// The last of cells[0..16) that is not the blank, or -1.
int last_non_blank_of_sixteen(const Cell* cells, const Cell& blank) {
    const __m128i blanks = eight_times(blank);
    // Two bits a cell.
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight_cells(cells), blanks))) |
                      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight_cells(cells + 8), blanks))) << 16;
    return same == ~0u ? -1 : (31 - std::countl_zero(~same)) / 2;
}

// Two bits a cell of eight: which are printable ASCII in the blank's colour, and which are
// the blank; and the eight bytes, as the low bytes of eight 16-bit lanes.
struct EightCells {
    std::uint32_t plain;
    std::uint32_t blanks;
    __m128i bytes;
};
EightCells look_at_eight(const Cell* cells, const Cell& blank) {
    const __m128i raw = eight_cells(cells);
    const __m128i bytes = _mm_and_si128(raw, _mm_set1_epi16(0xFF));
    const __m128i colour_kept = _mm_cmpeq_epi16(_mm_srli_epi16(raw, 8), _mm_set1_epi16(blank.colour));
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi16(bytes, _mm_set1_epi16(0x1F)), _mm_cmplt_epi16(bytes, _mm_set1_epi16(0x7F)));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(colour_kept, printable))),
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(bytes, _mm_set1_epi16(blank.byte)))), bytes};
}

// Of the first `count` (1 to 16) of cells[0..lanes), lanes 16 where count is more than 8, else
// 8: the leading ones that are printable ASCII in the blank's colour and none of them a blank
// followed by another (`blank_after`: the cell after the lanes is a blank). Writes the bytes
// of the lanes at `out` (sixteen bytes written, those leading ones to go out as they are) and
// gives how many they are. Sixteen at once where the row has them: most listed rows are short.
int put_plain_cells(const Cell* cells, int count, const Cell& blank, bool blank_after, char* out) {
    const EightCells low = look_at_eight(cells, blank);
    std::uint64_t plain = low.plain;
    std::uint64_t blanks = low.blanks;
    __m128i high_bytes = low.bytes;
    int lanes = 8;
    if (count > 8) {
        const EightCells high = look_at_eight(cells + 8, blank);
        plain |= std::uint64_t{high.plain} << 16;
        blanks |= std::uint64_t{high.blanks} << 16;
        high_bytes = high.bytes;
        lanes = 16;
    }
    if (blank_after) blanks |= std::uint64_t{3} << 2 * lanes;
    // Two bits a cell.
    const std::uint64_t counted = (std::uint64_t{1} << 2 * count) - 1;
    const std::uint64_t stops = (~plain | (blanks & blanks >> 2)) & counted;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low.bytes, high_bytes));
    return stops == 0 ? count : std::countr_zero(stops) / 2;
}
#else
constexpr bool eight_cells_at_once = false;
int last_non_blank_of_sixteen(const Cell*, const Cell&) { return 15; }
int put_plain_cells(const Cell*, int, const Cell&, bool, char*) { return 0; }
#endif

// The number of the oldest row the model keeps.
std::uint64_t oldest_kept(const ScreenModel& model) { return std::min(model.oldest_kept_scroll(), model.scrolls()); }

}  // namespace

void TerminalView::append_glyph(std::string& out, std::uint8_t byte) const {
    const TerminalGlyph& shown = glyph(byte);
    out.append(shown.bytes, static_cast<std::size_t>(shown.length));
}

void TerminalView::reset(int width, int height, int window_columns, int window_rows, const TerminalCharset& charset) {
    charset_ = &charset;
    width_ = width;
    window_columns_ = std::max(1, window_columns);
    window_rows_ = std::max(1, window_rows);
    bells_seen_ = 0;
    clears_seen_ = 0;
    started_ = false;
    place_ = Place{};
    row_start_ = RowStartAfterResize{};
    left_out_ = false;
    window_overwritten_ = false;
    scrolled_rows_budget_.reset();
    const auto cells = static_cast<std::size_t>(width);
    live_.assign(cells * static_cast<std::size_t>(height), Cell{});
    row_text_.assign(4 * cells + 16, 0);
}

TerminalView::Update TerminalView::update_room(int width, int height) {
    const auto cells = static_cast<std::size_t>(width);
    const std::size_t rows_brought_in =
        static_cast<std::size_t>(ScreenModel::history_rows) + 2 * static_cast<std::size_t>(height) + 2;
    const std::size_t rows_in_place = static_cast<std::size_t>(height) + 2;
    Update room;
    // Taken now, so that running out of memory comes at the start, but written only as far as
    // updates fill it: the resident size follows the largest update made, not the largest one
    // possible.
    room.bytes_.reserve(rows_brought_in * (longest_glyph * cells + row_overhead) +
                        rows_in_place * ((longest_glyph + 6) * cells + row_overhead) + 256);
    const std::size_t most_rows =
        static_cast<std::size_t>(ScreenModel::history_rows) + 3 * static_cast<std::size_t>(height) + 4;
    room.row_starts_.reserve(most_rows);
    room.row_entries_.reserve(most_rows);
    room.entries_after_line_end_.reserve(most_rows);
    return room;
}

void TerminalView::resize(int columns, int rows, Update& last, std::size_t taken) {
    if (taken < last.bytes_.size()) {
        // The terminal stopped in the row whose painting it had begun, or before the first.
        auto entry = std::upper_bound(last.row_entries_.begin(), last.row_entries_.end(), taken,
                                      [](std::size_t offset, const Update::Mark& row) { return offset < row.offset; });
        auto after_line_end = std::upper_bound(
            last.entries_after_line_end_.begin(), last.entries_after_line_end_.end(), taken,
            [](std::size_t offset, const Update::EntryAfterLineEnd& row) { return offset < row.offset; });
        const bool marked = entry != last.row_entries_.begin();
        const bool after_a_line_end = after_line_end != last.entries_after_line_end_.begin();
        if (after_a_line_end && (!marked || std::prev(after_line_end)->offset > std::prev(entry)->offset)) {
            // As the painting left it: the row start's place, a CR LF, the next row entered.
            place_ = last.row_starts_[std::prev(after_line_end)->row_start].place;
            went_to_new_line();
            ++place_.row;
            place_.row_final = false;
        } else if (marked) {
            place_ = std::prev(entry)->place;
        } else {
            place_ = last.place_before_;
            clears_seen_ = last.clears_seen_before_;
            window_overwritten_ = last.window_overwritten_before_;
        }
        last.bytes_.resize(taken);
        last.row_starts_.clear();
        last.row_entries_.clear();
        last.entries_after_line_end_.clear();
    }
    const WindowSpot at_old_width = window_spot(place_.column, place_.wrap_pending, window_columns_);
    window_columns_ = std::max(1, columns);
    window_rows_ = std::max(1, rows);
    // A terminal that kept its rows still shows the row as the last paint left it, cut at a
    // narrower width; one that rewraps wraps it at the newest width, in one line with the rows
    // it joined with it, whose cells come first (each as wide as the model). Where the row then
    // begins inside a window row, those rows are painted again with it, from the line's start:
    // a CR there leads to that start, and an erase from the row's own start would take them.
    const int joined_cells = place_.joined_rows * width_;
    const bool joined_painted = joined_cells % window_columns_ != 0;
    const int line_column = joined_painted ? joined_cells + place_.column : place_.column;
    const WindowSpot at_new_width = window_spot(line_column, place_.wrap_pending, window_columns_);
    RowStartAfterResize& start = row_start_;
    const bool again = place_.cursor_row_resized();
    if (!again) {
        start.rows_up_kept = at_old_width.row;
        start.column_kept = at_old_width.column + 1;
    }
    start.column_kept = std::min(start.column_kept, window_columns_);
    start.rows_above = joined_painted ? place_.joined_rows : 0;
    start.rows_up_rewrapped = at_new_width.row;
    start.column_rewrapped = at_new_width.column + 1;
    // Kept, the joined rows stand one window row each above the row's start.
    const int rows_up_kept = start.rows_up_kept + start.rows_above;
    // Unless a report tells otherwise, the farther start (see settle_row_start).
    start.rows_up = std::max(rows_up_kept, start.rows_up_rewrapped);
    start.guessed = rows_up_kept != start.rows_up_rewrapped;
    // The rows painted again in place are the terminal's now; the cursor's row stays the
    // one to finish.
    if (place_.live_rows > 1) std::copy_n(live_row(place_.live_rows - 1), width_, live_row(0));
    place_.live_rows = 1;
    place_.painting_in_place = false;
    place_.rows_down_unplaced = 0;
    place_.knowledge = rows_up_kept != start.rows_up_rewrapped ? Knowledge::row_start_unsure : Knowledge::row_start;
}

void TerminalView::window_overwritten() { window_overwritten_ = true; }

void TerminalView::leave_rows_out() { left_out_ = true; }

void TerminalView::cursor_reported(int row, int column) {
    place_.window_row = std::clamp(row - 1, 0, window_rows_ - 1);
    place_.rows_down_unplaced = 0;
    if (row_start_unsure()) {
        // A column that both give leaves it open: the farther start stays.
        if (column != row_start_.column_kept)
            row_start_.rows_up = row_start_.rows_up_rewrapped;
        else if (column != row_start_.column_rewrapped)
            row_start_.rows_up = row_start_.rows_up_kept + row_start_.rows_above;
        row_start_.guessed = column == row_start_.column_kept && column == row_start_.column_rewrapped;
        place_.knowledge = Knowledge::row_start;
    }
    place_.knowledge = with_placement(place_.knowledge);
}

TerminalView::Knowledge TerminalView::with_placement(Knowledge knowledge) {
    switch (knowledge) {
        case Knowledge::rows:
            return Knowledge::rows_and_placement;
        case Knowledge::row_start:
            return Knowledge::row_start_and_placement;
        default:
            return knowledge;
    }
}

void TerminalView::settle_row_start() {
    if (place_.knowledge == Knowledge::row_start_unsure) place_.knowledge = Knowledge::row_start;
}

int TerminalView::reported_column() const {
    if (row_start_unsure()) return row_start_.column_kept;
    return window_spot(place_.column, place_.wrap_pending, window_columns_).column + 1;
}

int TerminalView::last_non_blank(const Cell* cells, const Cell& blank, int text_end) const {
    int last = text_end - 1;
    // Sixteen cells at a time: most listed rows end in dozens of blanks.
    if (eight_cells_at_once) {
        for (; last >= 15; last -= 16) {
            const int in_sixteen = last_non_blank_of_sixteen(cells + last - 15, blank);
            if (in_sixteen >= 0) return last - 15 + in_sixteen;
        }
    }
    while (last >= 0 && cells[last] == blank) --last;
    return last;
}

std::int64_t TerminalView::history_room(const ScreenModel& model) const {
    if (window_overwritten_) return -1;
    // The first row the terminal does not hold yet and an update may still send.
    const std::uint64_t wanted = model.clears() != clears_seen_ ? model.cleared_at()
                                 : place_.painting_in_place     ? place_.gap_from
                                                                : place_.row + 1;
    const std::uint64_t gone = model.scrolls() > wanted ? model.scrolls() - wanted : 0;
    if (gone > static_cast<std::uint64_t>(ScreenModel::history_rows)) return -1;
    return ScreenModel::history_rows - static_cast<std::int64_t>(gone);
}

std::uint64_t TerminalView::first_within_budget(const ScreenModel& model, std::uint64_t first) const {
    if (!scrolled_rows_budget_) return first;
    const Cell blank{' ', model.colour()};
    std::size_t bytes = 0;
    for (std::uint64_t number = model.scrolls(); number > first; --number) {
        const ScreenModel::NumberedRow row = model.numbered_row(number - 1);
        if (row.cells == nullptr) return number;
        bytes += static_cast<std::size_t>(row.continued ? width_ : last_non_blank(row.cells, blank, row.text_end) + 3);
        if (bytes > *scrolled_rows_budget_) return number;
    }
    return first;
}

std::optional<std::uint64_t> TerminalView::catch_up_from(const ScreenModel& model) const {
    if (model.clears() == 0 || window_overwritten_) return std::nullopt;
    const bool cleared = model.clears() != clears_seen_;
    if (left_out_ && !cleared) return std::nullopt;
    const std::uint64_t last = model.scrolls() + static_cast<std::uint64_t>(model.cursor_row());
    // After a clear the update paints from the first row after it.
    const std::uint64_t painted = cleared ? model.cleared_at() : place_.row;
    const bool in_place = place_.painting_in_place && !cleared;
    if (in_place) return place_.gap_from;
    const std::uint64_t wanted = painted + 1;
    if (painted >= last || model.keeps_row(wanted)) return std::nullopt;
    return wanted;
}

// --- The terminal's cursor ---

void TerminalView::moved_down(int rows) {
    if (place_.placed()) {
        place_.window_row = std::min(place_.window_row + rows, window_rows_ - 1);
        return;
    }
    // After as many line feeds as the window has rows, the cursor is on its bottom row.
    place_.rows_down_unplaced += rows;
    if (place_.rows_down_unplaced >= window_rows_ - 1) {
        place_.window_row = window_rows_ - 1;
        place_.knowledge = with_placement(place_.knowledge);
    }
}

void TerminalView::moved_up(int rows) {
    if (place_.placed())
        place_.window_row = std::max(place_.window_row - rows, 0);
    else
        place_.rows_down_unplaced = std::max(place_.rows_down_unplaced - rows, 0);
}

void TerminalView::go_up(Painting& p, int rows) {
    if (rows <= 0) return;
    append_move(p.out, rows, 'A');
    moved_up(rows);
}

void TerminalView::go_down(Painting& p, int rows) {
    if (rows <= 0) return;
    append_move(p.out, rows, 'B');
    moved_down(rows);
}

void TerminalView::return_up(Painting& p, int rows) {
    p.out += '\r';
    place_.column = 0;
    place_.wrap_pending = false;
    go_up(p, rows);
}

void TerminalView::new_line(Painting& p) {
    p.out += "\r\n";
    went_to_new_line();
}

void TerminalView::went_to_new_line() {
    place_.column = 0;
    place_.wrap_pending = false;
    place_.joined_rows = 0;
    moved_down(1);
}

void TerminalView::wrap_into_row(Painting& p, const Cell* wanted) {
    place_.column = 0;
    ++place_.joined_rows;
    put_cell(p, wanted[0]);
}

// Writes `first` in the row's first column, the cursor there, and erases the rest of the
// window after it; returns the column the cursor is in then. An erase from the window's top
// left corner would make a terminal multiplexer move the whole screen into its history.
int TerminalView::erase_after_first_cell(Painting& p, const Cell& first) {
    if (window_columns_ == 1) {
        p.out += "\x1b[J";
        return 0;
    }
    put_cell(p, first);
    p.out += "\x1b[J";
    return 1;
}

void TerminalView::put_cell(Painting& p, const Cell& cell) {
    // Waiting to wrap, the terminal goes on in the next row before it writes.
    if (place_.wrap_pending) {
        place_.wrap_pending = false;
        moved_down(1);
    }
    append_glyph(p.out, cell.byte);
    ++place_.column;
    place_.wrap_pending = place_.column % window_columns_ == 0;
}

// Moves the cursor to a column of its row, which shows `shown`. In a window narrower than the
// model the row takes several window rows: up and down within them, then along the one.
void TerminalView::move_in_row(Painting& p, int column, const Cell* shown) {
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
        go_up(p, from_row - to_row);
        go_down(p, to_row - from_row);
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
        for (int c = from; c < to; ++c) text += glyph(cells[c].byte).length;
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
        p.out.append(static_cast<std::size_t>(back), '\b');
    } else {
        if (carriage_return) p.out += '\r';
        if (to_column > from) {
            if (forward_cost(from, to_column) < cursor_move_cost(to_column - from)) {
                for (int c = from; c < to_column; ++c) append_glyph(p.out, cells[c].byte);
            } else {
                append_move(p.out, to_column - from, 'C');
            }
        }
    }
    place_.column = column;
    place_.wrap_pending = false;
}

void TerminalView::place_cursor(Painting& p, const ScreenModel& model) {
    Cell* const shown = live_row(place_.live_rows - 1);
    const int column = model.cursor_column();
    if (place_.wrap_pending && column == place_.column) {
        // The cursor's place begins the next window row, which exists only once the terminal
        // wraps into it: a blank there, and back onto it.
        put_cell(p, shown[column]);
        p.out += '\b';
        place_.column = column;
        return;
    }
    move_in_row(p, column, shown);
}

// --- Painting rows ---

// Paints a row on a window row that shows blanks from the cursor on, the cursor in column
// `from` of the row (0 but where a row continued the one above, whose first glyph went first).
// `length`: at least that many cells are written, blanks too (the cursor's row in a narrow
// window, so that the cursor's place exists).
void TerminalView::paint_on_blanks(Painting& p, const ScreenModel::NumberedRow& row, bool through_last_column,
                                   int length, int from) {
    place_.column = from;
    const Cell* const wanted = row.cells;
    const Cell blank = p.blank;
    const int last_text = through_last_column ? width_ - 1 : last_non_blank(wanted, blank, row.text_end);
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
        // Up to sixteen plain cells at once, the row's last few too (eight or sixteen are read,
        // within the row): an update before a wait brings in rows by the thousand.
        if (eight_cells_at_once && p.ascii_as_is && c + 8 <= width_) {
            const int count = std::min(c + 16 <= width_ ? 16 : 8, cover - c);
            const int lanes = count > 8 ? 16 : 8;
            const int plain =
                put_plain_cells(wanted + c, count, blank, c + lanes < width_ && wanted[c + lanes] == blank, next);
            if (plain > 0) {
                next += plain;
                c += plain;
                continue;
            }
        }
        // A blank alone is a blank; only a run of them may be shorter as a cursor move.
        if (moves && wanted[c] == blank && c + 1 < blanks_end && wanted[c + 1] == blank) {
            int run = c + 2;
            while (run < blanks_end && wanted[run] == blank) ++run;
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
        next = append_glyphs(*charset_, wanted, c, c + 1, next);
        ++c;
    }
    p.out.append(first, static_cast<std::size_t>(next - first));
    // The terminal wrapped on its own after each of its full rows but the last (no division
    // where the row fits in one window row, as nearly every row does).
    const int columns = window_columns_;
    if (cover > columns) {
        const int wraps = (cover - 1) / columns - from / columns;
        if (wraps > 0) moved_down(wraps);
    }
    place_.column = cover;
    place_.wrap_pending = cover <= columns ? cover == columns : cover % columns == 0;
}

// Paints a row anew from its first column, the cursor there, over whatever the window shows
// from there on.
void TerminalView::paint_anew(Painting& p, const ScreenModel::NumberedRow& row, bool through_last_column, int length) {
    paint_on_blanks(p, row, through_last_column, length, erase_after_first_cell(p, row.cells[0]));
}

// Paints a row over what the terminal shows on the cursor's row: only the cells that differ,
// with the short gaps between them, and the rest erased where the model is blank. In a window
// narrower than the model the row is erased from its start and painted anew.
void TerminalView::paint_over(Painting& p, const ScreenModel::NumberedRow& row, Cell* shown, bool through_last_column,
                              int length) {
    const Cell* const wanted = row.cells;
    const int end = width_;
    if (!at_least_as_wide()) {
        move_in_row(p, 0, shown);
        paint_anew(p, row, false, length);
        std::copy(wanted, wanted + end, shown);
        return;
    }
    const int last_text = last_non_blank(wanted, p.blank, row.text_end);
    // A run of text goes on over the cells to change and over gaps of a few cells the
    // terminal already shows, whose text again is shorter than a cursor move over them.
    const auto bridges_gap = [&](int from) {
        constexpr int longest_gap = 2;
        int to = from;
        while (to <= last_text && to - from <= longest_gap && wanted[to] == shown[to]) ++to;
        if (to > last_text || to - from > longest_gap) return false;
        int text = 0;
        for (int c = from; c < to; ++c) text += glyph(shown[c].byte).length;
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
        move_in_row(p, c, shown);
        if (c > last_text && !through_last_column) {
            // The rest of the row is blank on the model.
            p.out += "\x1b[K";
            std::fill(shown + c, shown + end, p.blank);
            return;
        }
        int run_end = c + 1;
        while (run_end < end && run_goes_on(run_end)) ++run_end;
        // The run's glyphs at once; in a window as wide as the model or wider it wraps at
        // most at its end, after the last column.
        char* const first = row_text_.data();
        p.out.append(first, static_cast<std::size_t>(append_glyphs(*charset_, wanted, c, run_end, first) - first));
        std::copy(wanted + c, wanted + run_end, shown + c);
        place_.column = run_end;
        place_.wrap_pending = run_end % window_columns_ == 0;
        c = run_end;
    }
}

void TerminalView::mark_row_start(Painting& p) { p.update.row_starts_.push_back({p.out.size(), place_}); }

void TerminalView::mark_row_entry(Painting& p) {
    // Stopped here, the terminal shows the row in part at most.
    p.update.row_entries_.push_back({p.out.size(), place_});
    p.update.row_entries_.back().place.row_final = false;
}

void TerminalView::enter_row(Painting& p, std::uint64_t number, std::uint64_t last) {
    place_.row = number;
    place_.row_final = number < last;
    mark_row_entry(p);
}

void TerminalView::enter_row_after_line_end(Painting& p, std::uint64_t number, std::uint64_t last) {
    const std::vector<Update::Mark>& starts = p.update.row_starts_;
    if (number != starts.back().place.row + 1) {
        enter_row(p, number, last);
        return;
    }
    place_.row = number;
    place_.row_final = number < last;
    // Far below 4 GiB: an update's bytes are bounded by its room (update_room).
    p.update.entries_after_line_end_.push_back(
        {static_cast<std::uint32_t>(p.out.size()), static_cast<std::uint32_t>(starts.size() - 1)});
}

// Finishes the row the cursor is on: its cells as the model has them now, or as they were
// when the cursor left it; after a resize, whole from where it starts. False when that row is
// no longer known and does not show its final text: the next row is then painted over it.
bool TerminalView::paint_cursor_row(Painting& p, const ScreenModel& model, std::uint64_t last) {
    const bool whole = place_.cursor_row_resized();
    if (whole) place_.knowledge = place_.placed() ? Knowledge::rows_and_placement : Knowledge::rows;
    if (place_.row_final && !whole) return true;
    const ScreenModel::KeptRow kept_row = model.kept_row();
    const ScreenModel::NumberedRow row =
        kept_row.row.cells != nullptr && kept_row.number == place_.row ? kept_row.row : model.numbered_row(place_.row);
    Cell* shown = live_row(place_.live_rows - 1);
    // After a resize, whether the rows the terminal joined with this one were painted again
    // above it, and the column the cursor is in below them.
    bool below_joined = false;
    int from = 0;
    if (whole) {
        // After a resize the terminal may have moved, cut or rewrapped the row: to its first
        // column (or its line's), as far up as it is known to start.
        return_up(p, row_start_.rows_up);
        // A guessed start may be the last window row of the line above, which a terminal that
        // rewraps would then hold joined with the row painted there, and rewrap with it at the
        // next change of width. A blank row inserted there continues no line (tmux, kitty); the
        // rows it pushes down are erased by the painting.
        if (row_start_.guessed) p.out += "\x1b[L";
        const std::uint64_t number = place_.row;
        const std::uint64_t joined = std::min<std::uint64_t>(static_cast<std::uint64_t>(row_start_.rows_above), number);
        below_joined = joined > 0 && row.cells != nullptr && model.keeps_row(number - joined);
        if (below_joined) {
            paint_joined_rows(p, model, number - joined, last);
            from = bring_in_row(p, row.cells);
            place_.row = number;
        }
    }
    if (row.cells == nullptr) {
        if (!whole) return place_.row_final;
        // A row no longer kept, in whatever state the resize left it: erased, for the next
        // row to be painted over a row known to be blank.
        erase_after_first_cell(p, p.blank);
        std::fill_n(shown, width_, p.blank);
        return false;
    }
    const bool through = same_width() && row.continued;
    const int length = place_.row == last ? model.cursor_column() : 0;
    mark_row_entry(p);
    if (below_joined) {
        // Below the joined rows, over the window they erased.
        paint_on_blanks(p, row, through, length, from);
        std::copy(row.cells, row.cells + width_, shown);
    } else if (whole) {
        // Painted anew, the rest of the window erased.
        paint_anew(p, row, through, length);
        std::copy(row.cells, row.cells + width_, shown);
    } else {
        paint_over(p, row, shown, through, length);
    }
    place_.row_final = place_.row < last;
    return true;
}

// After a resize, paints the rows numbered from `first` up to the cursor's, which the terminal
// had joined with it into one line, anew from the cursor's place, the rest of the window
// erased; the cursor's row is then to be brought in below them.
void TerminalView::paint_joined_rows(Painting& p, const ScreenModel& model, std::uint64_t first, std::uint64_t last) {
    const std::uint64_t cursor_row = place_.row;
    place_.joined_rows = 0;
    for (std::uint64_t number = first; number < cursor_row; ++number) {
        const ScreenModel::NumberedRow row = model.numbered_row(number);
        const bool through = same_width() && row.continued;
        if (number == first) {
            enter_row(p, number, last);
            paint_anew(p, row, through, 0);
        } else {
            const int from = bring_in_row(p, row.cells);
            enter_row(p, number, last);
            paint_on_blanks(p, row, through, 0, from);
        }
    }
}

// Brings the cursor into the next row to paint, below the row it is on: the column it is in
// then (1 where that row continues the one above, whose first glyph goes first).
int TerminalView::bring_in_row(Painting& p, const Cell* wanted) {
    mark_row_start(p);
    if (same_width() && place_.wrap_pending) {
        wrap_into_row(p, wanted);
        return 1;
    }
    new_line(p);
    return 0;
}

// Paints the rows numbered first..last, each below the last: the first over the cursor's row
// when `over_cursor_row`, the rest brought in after CR LF or continuing the row above. With
// `live_from` of 0 or more, what they show is kept as the live rows from that index on, to be
// painted again in place; else only the last, as the cursor's row.
void TerminalView::paint_rows(Painting& p, const ScreenModel& model, std::uint64_t first, std::uint64_t last,
                              bool over_cursor_row, int live_from) {
    int index = live_from;
    for (std::uint64_t number = first; number <= last; ++number) {
        const ScreenModel::NumberedRow row = model.numbered_row(number);
        const bool through = same_width() && row.continued && number < last;
        const int length = number == last ? model.cursor_column() : 0;
        Cell* const shown = live_row(live_from >= 0 ? index : 0);
        if (number == first && over_cursor_row) {
            Cell* const stale = live_row(place_.live_rows - 1);
            enter_row(p, number, last);
            paint_over(p, row, stale, through, length);
            if (stale != shown) std::copy(stale, stale + width_, shown);
        } else {
            mark_row_start(p);
            if (same_width() && place_.wrap_pending) {
                wrap_into_row(p, row.cells);
                enter_row(p, number, last);
                paint_on_blanks(p, row, through, length, 1);
            } else {
                new_line(p);
                enter_row_after_line_end(p, number, last);
                paint_on_blanks(p, row, through, length);
            }
            if (live_from >= 0 || number == last) std::copy(row.cells, row.cells + width_, shown);
        }
        if (live_from == 0 && index == 0) place_.live_joined = place_.joined_rows;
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
void TerminalView::paint_in_place(Painting& p, const ScreenModel& model, std::uint64_t first, std::uint64_t last,
                                  bool keep_live) {
    const int live = place_.live_rows;
    const int in_place = static_cast<int>(std::min<std::uint64_t>(last + 1 - first, static_cast<std::uint64_t>(live)));
    // Up to the first live row's start: in a narrower window the cursor's row may take several
    // window rows, the cursor on any of them.
    return_up(p, live - 1 + window_spot(place_.column, place_.wrap_pending, window_columns_).row);
    for (int i = 0; i < in_place; ++i) {
        const std::uint64_t number = first + static_cast<std::uint64_t>(i);
        const ScreenModel::NumberedRow row = model.numbered_row(number);
        const bool through = same_width() && row.continued && number < last;
        int from = 0;
        if (i == 0) {
            // Back on the first live row, joined with the rows above it as before.
            if (live > 1) place_.joined_rows = place_.live_joined;
            place_.live_joined = place_.joined_rows;
            enter_row(p, number, last);
            from = erase_after_first_cell(p, row.cells[0]);
        } else if (same_width() && place_.wrap_pending) {
            wrap_into_row(p, row.cells);
            enter_row(p, number, last);
            from = 1;
        } else {
            new_line(p);
            enter_row(p, number, last);
        }
        paint_on_blanks(p, row, through, number == last ? model.cursor_column() : 0, from);
        std::copy(row.cells, row.cells + width_, live_row(i));
    }
    const std::uint64_t after = first + static_cast<std::uint64_t>(in_place);
    if (after <= last) {
        place_.live_rows = in_place;
        paint_rows(p, model, after, last, false, keep_live ? in_place : -1);
    } else if (keep_live) {
        place_.live_rows = in_place;
    } else {
        std::copy_n(live_row(in_place - 1), width_, live_row(0));
        place_.live_rows = 1;
    }
}

void TerminalView::paint_clear(Painting& p, const ScreenModel& model) {
    p.out += "\x1b[H\x1b[2J";
    clears_seen_ = model.clears();
    start_at_window_top();
    place_.row = model.cleared_at();
    std::fill_n(live_row(0), width_, p.blank);
}

void TerminalView::start_at_window_top() {
    place_ = Place{};
    left_out_ = false;
    window_overwritten_ = false;
}

// The model's rows up to the cursor's, as many as the window shows, painted from the window's
// top over whatever the terminal shows, the rest of the window erased.
void TerminalView::paint_whole_window(Painting& p, const ScreenModel& model) {
    p.out += "\x1b[H";
    start_at_window_top();
    const int cursor_row = model.cursor_row();
    int rows = 0;
    for (int used = 0, r = cursor_row; r >= 0; --r) {
        const int cells = std::max(last_non_blank(model.row(r), p.blank, model.text_end(r)) + 1,
                                   r == cursor_row ? model.cursor_column() + 1 : 1);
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
    std::fill_n(shown, width_, p.blank);
    const ScreenModel::NumberedRow top = model.numbered_row(first);
    if (erase_after_first_cell(p, top.cells[0]) == 1) shown[0] = top.cells[0];
    place_.row = first;
    paint_rows(p, model, first, last, true, -1);
}

TerminalView::Update TerminalView::update(ScreenModel& model, Moment moment, bool row_start_awaited, Update room) {
    // The steps in their order: the rows to catch up with formed again, the row start settled,
    // the painting, and the cursor's row kept for the next update.
    const std::optional<std::uint64_t> catch_up =
        moment == Moment::before_wait ? catch_up_from(model) : std::optional<std::uint64_t>{};
    if (catch_up && !model.keeps_row(*catch_up)) model.form_skipped_rows();
    if (!row_start_awaited) settle_row_start();
    Update made = std::move(room);
    made.bytes_.clear();
    made.row_starts_.clear();
    made.row_entries_.clear();
    made.entries_after_line_end_.clear();
    made.place_before_ = place_;
    made.clears_seen_before_ = clears_seen_;
    made.window_overwritten_before_ = window_overwritten_;
    // A cleared or scrolled-in cell on the terminal is a blank in the console's colour.
    Painting painting{made, made.bytes_, Cell{' ', model.colour()}, printable_ascii_as_is(*charset_)};
    paint(painting, model, moment, catch_up);
    scrolled_rows_budget_.reset();
    model.keep_cursor_row();
    return made;
}

void TerminalView::paint(Painting& p, const ScreenModel& model, Moment moment, std::optional<std::uint64_t> catch_up) {
    const std::uint64_t bells = model.bells() - bells_seen_;
    bells_seen_ = model.bells();
    p.out.append(static_cast<std::size_t>(std::min<std::uint64_t>(bells, max_bells_per_update)), '\a');
    if (model.clears() == 0) return;
    const bool cleared = model.clears() != clears_seen_;
    // Nothing before the terminal has told where the cursor's row starts.
    if (row_start_unsure() && !cleared && !window_overwritten_) return;
    // The state the view relies on, at the first paint and again after the window was
    // overwritten: the shell or another program may have changed it meanwhile.
    if (!started_ || window_overwritten_) p.out += terminal_state;
    started_ = true;
    if (cleared) {
        paint_clear(p, model);
    } else if (window_overwritten_) {
        paint_whole_window(p, model);
        place_cursor(p, model);
        return;
    }
    const int cursor_row = model.cursor_row();
    const std::uint64_t last = model.scrolls() + static_cast<std::uint64_t>(cursor_row);
    // In a window narrower than the model only the cursor's row is painted again in place.
    const int rows_in_window = at_least_as_wide() ? std::min(cursor_row + 1, window_rows_) : 1;
    if (place_.painting_in_place) {
        if (moment == Moment::before_wait && !left_out_) {
            // The rows the terminal lacks, as far as kept, then the screen's, over the rows
            // painted again in place: none of those reached the scrollback.
            const std::uint64_t first =
                first_within_budget(model, std::max(oldest_kept(model), catch_up ? *catch_up : place_.gap_from));
            place_.painting_in_place = false;
            paint_in_place(p, model, first, last, false);
        } else {
            // The screen's newest rows that the terminal lacks, at least as many as before.
            const auto rows = static_cast<std::uint64_t>(std::max(place_.live_rows, rows_in_window));
            const std::uint64_t first = std::max(place_.gap_from, last + 1 - std::min(rows, last + 1));
            const bool keep_live = moment == Moment::flowing;
            place_.painting_in_place = keep_live;
            paint_in_place(p, model, first, last, keep_live);
        }
    } else if (cleared && catch_up) {
        // The newest rows from the cleared screen's first on, the first over it: the model's
        // numbers of the rows before them have changed.
        paint_rows(p, model, first_within_budget(model, std::max(oldest_kept(model), *catch_up - 1)), last, true, -1);
    } else {
        const bool finished = paint_cursor_row(p, model, last);
        if (place_.row < last) {
            const std::uint64_t next = place_.row + 1;
            if (!left_out_ && !catch_up && model.keeps_row(next)) {
                paint_rows(p, model, moment == Moment::before_wait ? first_within_budget(model, next) : next, last,
                           !finished, -1);
            } else if (catch_up) {
                paint_rows(p, model, first_within_budget(model, std::max(oldest_kept(model), next)), last, !finished,
                           -1);
            } else {
                // Rows are left out: the screen's rows, as many as the window shows.
                const std::uint64_t gap_from = finished ? next : place_.row;
                const std::uint64_t first = std::max(gap_from, last + 1 - static_cast<std::uint64_t>(rows_in_window));
                const bool flowing = moment == Moment::flowing;
                paint_rows(p, model, first, last, !finished, flowing ? 0 : -1);
                place_.painting_in_place = flowing;
                place_.gap_from = gap_from;
            }
        }
    }
    left_out_ = false;
    place_cursor(p, model);
}

std::vector<TerminalView::Update::Mark>::const_iterator TerminalView::Update::first_row_start_from(
    std::size_t offset) const {
    return std::lower_bound(row_starts_.begin(), row_starts_.end(), offset,
                            [](const Mark& row, std::size_t at) { return row.offset < at; });
}

std::size_t TerminalView::Update::row_start_at_or_after(std::size_t taken) const {
    const auto start = first_row_start_from(taken);
    return start == row_starts_.end() ? bytes_.size() : start->offset;
}

void TerminalView::left_at(const Update& last, std::size_t row_start) {
    const auto start = last.first_row_start_from(row_start);
    if (start == last.row_starts_.end() || start->offset != row_start) return;
    place_ = start->place;
    place_.row_final = true;
    // A row that shows its final text needs no live copy.
    if (!place_.painting_in_place) place_.live_rows = 1;
    left_out_ = true;
}

}  // namespace console_io
