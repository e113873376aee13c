#include "terminal_view.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "terminal_charset.hpp"

namespace console_io {

namespace {

constexpr int max_bells_per_update = 4;

int digits(int value) { return value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1; }

// Bytes of ESC [ row ; column H, in its shortest form.
int position_cost(int row, int column) {
    if (row == 0 && column == 0) return 3;
    if (column == 0) return 3 + digits(row + 1);
    return 4 + digits(row + 1) + digits(column + 1);
}

// Bytes of ESC [ n C.
int cursor_forward_cost(int columns) { return columns == 1 ? 3 : 3 + digits(columns); }

}  // namespace

void TerminalView::reset(int width, int height) {
    width_ = width;
    height_ = height;
    window_columns_ = width;
    window_rows_ = height;
    region_set_ = false;
    scrolls_seen_ = 0;
    bells_seen_ = 0;
    clears_seen_ = 0;
    shown_.assign(static_cast<std::size_t>(width * height), Cell{});
    row_text_.resize(4 * static_cast<std::size_t>(width));
    joined_.assign(static_cast<std::size_t>(height), 0);
    forget();
}

void TerminalView::resize(int columns, int rows) {
    window_columns_ = std::max(1, columns);
    window_rows_ = std::max(1, rows);
    forget();
}

void TerminalView::forget() {
    known_ = false;
    cursor_known_ = false;
    wrap_pending_ = false;
}

void TerminalView::cursor_placed_at(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
    cursor_known_ = true;
    wrap_pending_ = false;
}

void TerminalView::append_glyph(std::string& out, std::uint8_t byte) {
    const TerminalGlyph& glyph = terminal_glyph(byte);
    out.append(glyph.bytes, static_cast<std::size_t>(glyph.length));
}

void TerminalView::append_position(int row, int column) {
    out_ += "\x1b[";
    if (row > 0 || column > 0) out_ += std::to_string(row + 1);
    if (column > 0) {
        out_ += ';';
        out_ += std::to_string(column + 1);
    }
    out_ += 'H';
}

// Going right over cells the terminal already shows: their text again where that is shorter
// than a cursor move.
int TerminalView::forward_cost(const Cell* shown_row, int from, int to) const {
    int columns = to - from;
    if (columns <= 0) return 0;
    int move = cursor_forward_cost(columns);
    if (columns >= move) return move;
    int text = 0;
    for (int c = from; c < to; ++c) text += terminal_glyph(shown_row[c].byte).length;
    return std::min(text, move);
}

void TerminalView::move_cursor(int row, int column, const Cell* shown_row) {
    if (cursor_known_ && !wrap_pending_ && row == cursor_row_ && column == cursor_column_) return;
    enum class Way { position, forward, carriage_return, next_row } way = Way::position;
    int best = position_cost(row, column);
    auto consider = [&](Way candidate, int cost) {
        if (cost < best) {
            best = cost;
            way = candidate;
        }
    };
    if (cursor_known_ && row == cursor_row_) {
        if (!wrap_pending_ && column > cursor_column_)
            consider(Way::forward, forward_cost(shown_row, cursor_column_, column));
        consider(Way::carriage_return, 1 + forward_cost(shown_row, 0, column));
    }
    // A line feed on a row the terminal joins to the next would part them.
    if (cursor_known_ && row == cursor_row_ + 1 && row < visible_rows_ && cursor_row_ != scroll_bottom() &&
        !joined_[static_cast<std::size_t>(cursor_row_)])
        consider(Way::next_row, 2 + forward_cost(shown_row, 0, column));
    int from = 0;
    switch (way) {
        case Way::position:
            append_position(row, column);
            from = column;
            break;
        case Way::forward:
            from = cursor_column_;
            break;
        case Way::carriage_return:
            out_ += '\r';
            break;
        case Way::next_row:
            out_ += "\r\n";
            break;
    }
    int columns = column - from;
    if (columns > 0) {
        if (forward_cost(shown_row, from, column) < cursor_forward_cost(columns)) {
            for (int c = from; c < column; ++c) append_glyph(out_, shown_row[c].byte);
        } else {
            out_ += "\x1b[";
            if (columns > 1) out_ += std::to_string(columns);
            out_ += 'C';
        }
    }
    cursor_placed_at(row, column);
}

int TerminalView::last_non_blank(const Cell* cells, int end) const {
    // Four cells at a time, compared with four blanks as one number.
    std::uint64_t blanks = 0;
    for (int k = 0; k < 4; ++k) std::memcpy(reinterpret_cast<char*>(&blanks) + k * sizeof(Cell), &blank_, sizeof(Cell));
    int last = end - 1;
    for (; last >= 3; last -= 4) {
        std::uint64_t four = 0;
        std::memcpy(&four, cells + last - 3, sizeof four);
        if (four != blanks) break;
    }
    while (last >= 0 && cells[last] == blank_) --last;
    return last;
}

void TerminalView::put_cell(const Cell& cell) {
    append_glyph(out_, cell.byte);
    // After the window's last column the terminal's cursor waits there to wrap.
    if (cursor_column_ + 1 >= window_columns_)
        wrap_pending_ = true;
    else
        ++cursor_column_;
}

void TerminalView::paint_row(int row, const Cell* wanted, Cell* shown, bool through_last_column,
                             bool joined_from_above) {
    const int end = visible_columns_;
    int last_text = last_non_blank(wanted, end);
    int c = 0;
    if (joined_from_above) {
        // The cursor waits to wrap at the end of the row above: the terminal itself moves
        // on into this row, and so joins the two.
        cursor_row_ = row;
        cursor_column_ = 0;
        wrap_pending_ = false;
        put_cell(wanted[0]);
        shown[0] = wanted[0];
        c = 1;
    }
    // A run of text goes on over the cells to change and the short gaps between them.
    auto run_goes_on = [&](int at) {
        return through_last_column ||
               (at <= last_text && (!(wanted[at] == shown[at]) || text_bridges_gap(wanted, shown, at, last_text)));
    };
    while (c < end) {
        bool must = through_last_column && c == end - 1;
        if (wanted[c] == shown[c] && !must) {
            ++c;
            continue;
        }
        move_cursor(row, c, shown);
        if (c > last_text && !through_last_column) {
            // The rest of the row is blank on the model.
            out_ += "\x1b[K";
            std::fill(shown + c, shown + end, blank_);
            return;
        }
        for (; c < end && run_goes_on(c); ++c) {
            put_cell(wanted[c]);
            shown[c] = wanted[c];
        }
    }
}

// A few cells the terminal already shows (the blank between two values), followed by one to
// change: their text again is shorter than a cursor move over them, so the run goes on.
bool TerminalView::text_bridges_gap(const Cell* wanted, const Cell* shown, int from, int last_text) const {
    constexpr int longest_gap = 2;
    int to = from;
    while (to <= last_text && to - from <= longest_gap && wanted[to] == shown[to]) ++to;
    if (to > last_text || to - from > longest_gap) return false;
    int text = 0;
    for (int c = from; c < to; ++c) text += terminal_glyph(shown[c].byte).length;
    return text < cursor_forward_cost(to - from);
}

void TerminalView::scroll_in(int first, int count, const std::vector<Row>& rows) {
    const bool joinable = window_columns_ == width_;
    const int bottom = height_ - 1;
    for (int i = first; i < first + count; ++i) {
        row_starts_.push_back(out_.size());
        bool joined =
            joinable && rows[static_cast<std::size_t>(i - 1)].continued && wrap_pending_ && cursor_row_ == bottom;
        if (!joined) {
            if (cursor_known_ && cursor_row_ == bottom) {
                out_ += '\r';
            } else {
                append_position(bottom, 0);
            }
            out_ += '\n';
            cursor_placed_at(bottom, 0);
        }
        const Row& row = rows[static_cast<std::size_t>(i)];
        paint_fresh_row(row.cells, joinable && row.continued && i + 1 < first + count, joined);
    }
}

void TerminalView::paint_fresh_row(const Cell* wanted, bool through_last_column, bool joined_from_above) {
    const int end = visible_columns_;
    const int last_text = through_last_column ? end - 1 : std::max(0, last_non_blank(wanted, end));
    // Through the last column, the last cell is written whatever it holds, so that the
    // terminal wraps; blanks before it may be moved over.
    const int blanks_end = through_last_column ? end - 1 : last_text + 1;
    if (!through_last_column && !joined_from_above && wanted[0] == blank_ && last_text == 0) return;
    // Rows come by the thousand: formed in room for the longest text a row can take (every
    // glyph 4 bytes, or a cursor move instead of blanks), then appended at once.
    char* const first = row_text_.data();
    char* next = first;
    // When the row above waits to wrap at its end, the first glyph makes the terminal itself
    // move on into this row, and so join the two.
    int c = 0;
    if (joined_from_above) {
        const TerminalGlyph& glyph = terminal_glyph(wanted[c++].byte);
        std::memcpy(next, glyph.bytes, sizeof glyph.bytes);
        next += glyph.length;
    }
    while (c <= last_text) {
        // A blank alone is a blank; only a run of them may be shorter as a cursor move.
        if (wanted[c] == blank_ && c + 1 < blanks_end && wanted[c + 1] == blank_) {
            int run = c + 2;
            while (run < blanks_end && wanted[run] == blank_) ++run;
            const int blanks = run - c;
            if (blanks < cursor_forward_cost(blanks)) {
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
        const TerminalGlyph& glyph = terminal_glyph(wanted[c++].byte);
        std::memcpy(next, glyph.bytes, sizeof glyph.bytes);
        next += glyph.length;
    }
    out_.append(first, static_cast<std::size_t>(next - first));
    // After the window's last column the terminal's cursor waits there to wrap.
    const int written = last_text + 1;
    wrap_pending_ = written >= window_columns_;
    cursor_column_ = wrap_pending_ ? window_columns_ - 1 : written;
}

void TerminalView::start_afresh(const ScreenModel& model, bool cleared) {
    out_ += "\x1b[0m";
    // In a taller window only the model's rows scroll.
    bool region = window_rows_ > height_ && window_columns_ >= width_;
    if (!known_ || region != region_set_) {
        if (region) {
            out_ += "\x1b[1;";
            out_ += std::to_string(height_);
            out_ += 'r';
        } else {
            out_ += "\x1b[r";
        }
        region_set_ = region;
        cursor_placed_at(0, 0);
    }
    std::fill(joined_.begin(), joined_.end(), 0);
    if (cleared) {
        append_position(0, 0);
        out_ += "\x1b[2J";
        std::fill(shown_.begin(), shown_.end(), blank_);
        cursor_placed_at(0, 0);
    } else {
        // A repaint in place: every row is erased just before it is painted, and nothing
        // scrolls, so nothing reaches the scrollback.
        repainting_ = true;
        scrolls_seen_ = model.scrolls();
        if (window_rows_ > visible_rows_) {
            append_position(visible_rows_, 0);
            out_ += "\x1b[J";
            cursor_placed_at(visible_rows_, 0);
        }
    }
    known_ = true;
}

void TerminalView::place_cursor(const ScreenModel& model) {
    int row = model.cursor_row() - first_row_;
    move_cursor(row, std::min(model.cursor_column(), visible_columns_ - 1), shown_row(row));
}

std::int64_t TerminalView::history_room(const ScreenModel& model) const {
    if (window_columns_ < width_ || window_rows_ < height_) return -1;
    // Rows went past the kept history: then none of them are sent, so an update is never
    // more than the history's rows and a screenful.
    const std::uint64_t scrolled = model.scrolls() - scrolls_seen_;
    if (scrolled > ScreenModel::history_rows) return -1;
    return ScreenModel::history_rows - static_cast<std::int64_t>(scrolled);
}

const std::string& TerminalView::update(const ScreenModel& model, bool with_history) {
    out_.clear();
    row_starts_.clear();
    // A cleared or scrolled-in cell on the terminal is a blank in the console's colour.
    blank_ = Cell{' ', model.colour()};
    std::uint64_t bells = model.bells() - bells_seen_;
    bells_seen_ = model.bells();
    out_.append(static_cast<std::size_t>(std::min<std::uint64_t>(bells, max_bells_per_update)), '\a');
    if (model.clears() == 0) return out_;
    const bool cleared = model.clears() != clears_seen_;
    clears_seen_ = model.clears();
    const bool whole_model = window_columns_ >= width_ && window_rows_ >= height_;
    visible_columns_ = std::min(width_, window_columns_);
    visible_rows_ = std::min(height_, window_rows_);
    repainting_ = false;
    if (!known_ || cleared) start_afresh(model, cleared);

    // The rows the terminal is to show, top to bottom: the history rows, then the model's.
    rows_.clear();
    first_row_ = 0;
    if (!whole_model) {
        first_row_ = std::max(0, model.cursor_row() + 1 - visible_rows_);
    } else if (with_history && history_room(model) >= 0) {
        for (std::uint64_t s = std::max(scrolls_seen_, model.oldest_kept_scroll()); s < model.scrolls(); ++s)
            rows_.push_back({model.scrolled_row(s), model.scrolled_row_continued(s)});
    }
    scrolls_seen_ = model.scrolls();
    for (int r = 0; r < visible_rows_; ++r)
        rows_.push_back({model.row(first_row_ + r), whole_model && model.continued(first_row_ + r)});
    const int count = static_cast<int>(rows_.size());
    const bool joinable = whole_model && window_columns_ == width_;

    // The terminal's rows become the first of them, in place.
    bool joining = false;
    for (int r = 0; r < visible_rows_; ++r) {
        row_starts_.push_back(out_.size());
        if (repainting_) {
            move_cursor(r, 0, shown_row(r));
            out_ += "\x1b[K";
            std::fill(shown_row(r), shown_row(r) + visible_columns_, blank_);
        }
        const Row& row = rows_[static_cast<std::size_t>(r)];
        bool last = r == visible_rows_ - 1;
        bool through =
            joinable && row.continued && (last ? count > visible_rows_ : !joined_[static_cast<std::size_t>(r)]);
        paint_row(r, row.cells, shown_row(r), through, joining);
        if (through && !last) joined_[static_cast<std::size_t>(r)] = 1;
        joining = through && !last;
    }

    // Each further row comes in at the bottom, pushing the top row into the scrollback.
    const int brought_in = count - visible_rows_;
    if (brought_in > 0) {
        scroll_in(visible_rows_, brought_in, rows_);
        const int kept = std::max(0, visible_rows_ - brought_in);
        const auto row_cells = static_cast<std::ptrdiff_t>(width_);
        if (kept > 0) {
            std::copy(shown_.begin() + brought_in * row_cells, shown_.begin() + visible_rows_ * row_cells,
                      shown_.begin());
            std::copy(joined_.begin() + brought_in, joined_.begin() + visible_rows_, joined_.begin());
        }
        for (int r = kept; r < visible_rows_; ++r) {
            int i = count - visible_rows_ + r;
            const Row& row = rows_[static_cast<std::size_t>(i)];
            std::copy(row.cells, row.cells + visible_columns_, shown_row(r));
            joined_[static_cast<std::size_t>(r)] = joinable && row.continued && i + 1 < count;
        }
    }
    place_cursor(model);
    return out_;
}

const std::string& TerminalView::release(const ScreenModel& model) {
    out_.clear();
    row_starts_.clear();
    if (region_set_) {
        out_ += "\x1b[r";
        region_set_ = false;
        cursor_known_ = false;
        if (known_) place_cursor(model);
    }
    return out_;
}

}  // namespace console_io
