#include "screen/screen_model.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>

#include "screen/line_feeds.hpp"
#include "text/byte_codes.hpp"

namespace console_io {

namespace {
using detail::bel;
using detail::bs;
using detail::cr;
using detail::lf;

// The bytes put_char acts on instead of putting them into a cell.
constexpr std::array<bool, 256> acted_on = [] {
    std::array<bool, 256> table{};
    table[bel] = table[bs] = table[lf] = table[cr] = true;
    return table;
}();

// BEL bytes are rare in output: memchr passes over the bytes between them at its own speed.
std::uint64_t bells_in(const std::uint8_t* bytes, int count) {
    std::uint64_t bells = 0;
    const std::uint8_t* end = bytes + count;
    while (const void* found = std::memchr(bytes, bel, static_cast<std::size_t>(end - bytes))) {
        ++bells;
        bytes = static_cast<const std::uint8_t*>(found) + 1;
    }
    return bells;
}

// The high bit of each byte of the word that is below 14, where the bytes put_char acts on
// lie (BEL 7, BS 8, LF 10, CR 13): no carry crosses from one byte into the next.
std::uint64_t bytes_below_14(std::uint64_t word) {
    constexpr std::uint64_t low_7_bits = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    constexpr std::uint64_t up_from_14 = 0x7272727272727272ull;  // 0x80 - 14 in every byte
    return ~(((word & low_7_bits) + up_from_14) | word) & high_bits;
}

// Which byte of the word, in memory order, the lowest marked one is.
int first_marked_byte(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
    return std::countl_zero(marks) / 8;
}

std::uint64_t without_first_mark(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) return marks & (marks - 1);
    return marks & ~(std::uint64_t{1} << (63 - std::countl_zero(marks)));
}

// The first of bytes[from..limit) that put_char acts on, or limit: eight bytes at a time, the
// last eight of a run of at least eight taken together even where they overlap bytes looked
// at already.
int first_acted_on(const std::uint8_t* bytes, int from, int limit) {
    if (limit - from < 8) {
        while (from < limit && !acted_on[bytes[from]]) ++from;
        return from;
    }
    for (int at = from;; at += 8) {
        const bool last = at + 8 >= limit;
        if (last) at = limit - 8;
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        for (std::uint64_t marks = bytes_below_14(word); marks != 0; marks = without_first_mark(marks)) {
            const int found = at + first_marked_byte(marks);
            if (acted_on[bytes[found]]) return found;
        }
        if (last) return limit;
    }
}

// A cell's two bytes as one number, in memory order.
std::uint16_t cell_word(std::uint8_t byte, std::uint8_t colour) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, byte) == 0);
    if constexpr (std::endian::native == std::endian::little) return static_cast<std::uint16_t>(byte | colour << 8);
    return static_cast<std::uint16_t>(byte << 8 | colour);
}

// Puts count bytes into cells of one colour. Sixteen at a time through local arrays of
// numbers, which the compiler turns into vector moves; the last sixteen of a run of at least
// sixteen are put again where they overlap.
void put_run(Cell* cells, const std::uint8_t* bytes, int count, std::uint8_t colour) {
    const auto put_16 = [&](int at) {
        std::array<std::uint8_t, 16> piece;
        std::memcpy(piece.data(), bytes + at, piece.size());
        std::array<std::uint16_t, 16> formed;
        for (std::size_t k = 0; k < piece.size(); ++k) formed[k] = cell_word(piece[k], colour);
        std::memcpy(static_cast<void*>(cells + at), formed.data(), sizeof formed);
    };
    if (count < 16) {
        for (int k = 0; k < count; ++k) cells[k] = Cell{bytes[k], colour};
        return;
    }
    for (int at = 0; at + 16 < count; at += 16) put_16(at);
    put_16(count - 16);
}

}  // namespace

void ScreenModel::reset(int width, int height, std::uint8_t colour) {
    width_ = width;
    height_ = height;
    ring_rows_ = height + history_rows;
    colour_ = colour;
    // Every ring row is blanked when it comes onto the screen (the screen's rows now, each
    // next one as it scrolls in) and read only after that.
    cells_.take(static_cast<std::size_t>(width) * static_cast<std::size_t>(ring_rows_));
    blank_row_.assign(static_cast<std::size_t>(width), Cell{' ', colour});
    continued_.assign(static_cast<std::size_t>(ring_rows_), 0);
    // A ring row not yet blanked is blanked whole.
    text_ends_.assign(static_cast<std::size_t>(ring_rows_), static_cast<std::uint16_t>(width));
    top_ = 0;
    for (int r = 0; r < height; ++r) blank_row(r);
    cursor_row_ = 0;
    cursor_column_ = 0;
    scrolls_ = 0;
    history_from_ = 0;
    bells_ = 0;
    clears_ = 0;
    cleared_at_ = 0;
    rows_skipped_ = false;
    // Room for the bytes of every kept row as listings write them (the row's text and its line
    // end), and for the output that waits.
    recent_.reset(static_cast<std::size_t>(ring_rows_) * static_cast<std::size_t>(width + 2) +
                  static_cast<std::size_t>(most_output_waiting));
    keeping_ = false;
    kept_ = false;
    kept_cells_.assign(static_cast<std::size_t>(width), Cell{' ', colour});
    kept_continued_ = false;
    kept_text_end_ = 0;
}

std::uint64_t ScreenModel::oldest_kept_scroll() const {
    std::uint64_t oldest = scrolls_ > history_rows ? scrolls_ - history_rows : 0;
    return std::max(oldest, history_from_);
}

void ScreenModel::put_char(std::uint8_t byte) { put_chars(&byte, 1); }

void ScreenModel::place(std::uint8_t byte) {
    switch (byte) {
        case bel:
            ++bells_;
            return;
        case bs:
            if (cursor_column_ > 0) --cursor_column_;
            return;
        case cr:
            cursor_column_ = 0;
            return;
        case lf:
            line_feed();
            return;
        default:
            *cells_to_write_at_cursor(1) = Cell{byte, colour_};
            if (++cursor_column_ == width_) wrap();
    }
}

int ScreenModel::first_byte_kept(const std::uint8_t* bytes, int count, int rows_kept) const {
    // No byte moves the cursor up, so from the bottom row it stays there, and there each line
    // feed scrolls. Bytes that follow a CR LF, which leaves the cursor in the first column,
    // and that are themselves followed by enough line feeds to scroll every row they write
    // out of the kept rows, can never be seen.
    if (cursor_row_ != height_ - 1) return 0;
    // The line feeds from the end back, memrchr passing over the bytes between them at its
    // own speed.
    int feeds = 0;
    int i = count;
    while (feeds < rows_kept) {
        const void* found = ::memrchr(bytes, lf, static_cast<std::size_t>(i));
        if (found == nullptr) return 0;
        i = static_cast<int>(static_cast<const std::uint8_t*>(found) - bytes);
        ++feeds;
    }
    for (int p = i; p >= 2; --p)
        if (bytes[p - 1] == lf && bytes[p - 2] == cr) return p;
    return 0;
}

void ScreenModel::put_chars(const std::uint8_t* bytes, int count, std::int64_t history_room) {
    take_in_output(history_room);
    recent_.append(bytes, static_cast<std::size_t>(count));
    recent_.all_on_screen();
    put_on_screen(bytes, count, history_room, recent_.end_offset() - static_cast<std::uint64_t>(count));
}

void ScreenModel::add_output(const std::uint8_t* bytes, int count) {
    recent_.append(bytes, static_cast<std::size_t>(count));
}

void ScreenModel::take_in_output(std::int64_t history_room) {
    recent_.take_waiting([&](const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
        const std::uint64_t scrolls_before = scrolls_;
        put_on_screen(bytes, static_cast<int>(count), history_room, offset);
        if (history_room >= 0)
            history_room =
                std::max<std::int64_t>(history_room - static_cast<std::int64_t>(scrolls_ - scrolls_before), -1);
    });
}

void ScreenModel::put_on_screen(const std::uint8_t* bytes, int count, std::int64_t history_room, std::uint64_t offset) {
    int taken = 0;
    if (keeping_) {
        const std::uint64_t scrolls_before = scrolls_;
        taken = form_until_kept_row_left(bytes, count);
        if (!keeping_) kept_left_at_ = offset + static_cast<std::uint64_t>(taken);
        if (history_room >= 0) history_room -= static_cast<std::int64_t>(scrolls_ - scrolls_before);
    }
    form(bytes + taken, count - taken, history_room);
    if (cursor_row_ == height_ - 1) recent_.cursor_reached_bottom();
}

int ScreenModel::form_until_kept_row_left(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        const int row = cursor_row_;
        const std::uint64_t scrolls = scrolls_;
        place(bytes[i]);
        if (cursor_row_ != row || scrolls_ != scrolls) {
            take_kept_row();
            return i + 1;
        }
    }
    return count;
}

void ScreenModel::take_kept_row() {
    // The cursor has just left the row: it is the row above the cursor, or, on a screen of
    // one row, the row that scrolled off last.
    const NumberedRow left = numbered_row(kept_number_);
    keeping_ = false;
    kept_ = left.cells != nullptr;
    if (!kept_) return;
    std::copy(left.cells, left.cells + width_, kept_cells_.begin());
    kept_continued_ = left.continued;
    kept_text_end_ = left.text_end;
}

void ScreenModel::keep_cursor_row() {
    kept_number_ = scrolls_ + static_cast<std::uint64_t>(cursor_row_);
    keeping_ = true;
    kept_ = false;
}

ScreenModel::KeptRow ScreenModel::kept_row() const {
    if (!kept_) return {};
    return {kept_number_, {kept_cells_.data(), kept_continued_, kept_text_end_}};
}

ScreenModel::NumberedRow ScreenModel::numbered_row(std::uint64_t number) const {
    if (number >= scrolls_) {
        const std::uint64_t r = number - scrolls_;
        if (r >= static_cast<std::uint64_t>(height_)) return {};
        return {row(static_cast<int>(r)), continued(static_cast<int>(r)), text_end(static_cast<int>(r))};
    }
    if (number < oldest_kept_scroll()) return {};
    return {scrolled_row(number), scrolled_row_continued(number), scrolled_row_text_end(number)};
}

void ScreenModel::form(const std::uint8_t* bytes, int count, std::int64_t history_room) {
    // No byte moves the cursor up, so every line feed from the bottom row scrolls one row off.
    // The rows that scroll off are kept while there are at most history_room of them. The line
    // feeds are counted, at the speed of a count, only where the bytes could be more, and only
    // as far as they decide it and give the screen's rows.
    const int rows_below = height_ - 1 - cursor_row_;
    bool keep_history = history_room >= 0 && count - rows_below <= history_room;
    int feeds = count;  // at most
    if (history_room >= 0 && !keep_history) {
        const int most_kept = static_cast<int>(history_room) + rows_below;
        feeds = line_feeds_in(bytes, count, std::max(most_kept, height_));
        keep_history = feeds <= most_kept;
    }
    const int rows_kept = keep_history ? height_ + history_rows : height_;
    int i = feeds < rows_kept ? 0 : first_byte_kept(bytes, count, rows_kept);
    if (i > 0) {
        rows_skipped_ = true;
        bells_ += bells_in(bytes, i);
        cursor_column_ = 0;
        // The rows on the screen now stand for rows of the skipped bytes: they are no rows of
        // the history when they scroll off, and the bytes kept scroll them all off.
        history_from_ = scrolls_ + static_cast<std::uint64_t>(height_);
    }
    place_all(bytes, i, count);
}

void ScreenModel::place_all(const std::uint8_t* bytes, int i, int count) {
    while (i < count) {
        // The line end of every listed line: CR and LF first, without a call.
        const std::uint8_t first = bytes[i];
        if (first == cr) {
            cursor_column_ = 0;
            ++i;
            continue;
        }
        if (first == lf) {
            line_feed();
            ++i;
            continue;
        }
        if (acted_on[first]) {
            place(bytes[i++]);
            continue;
        }
        // A run of ordinary bytes goes straight into the cursor's row, up to its last column.
        const int run_limit = std::min(width_ - cursor_column_, count - i);
        const int run = first_acted_on(bytes + i, 1, run_limit);
        put_run(cells_to_write_at_cursor(run), bytes + i, run, colour_);
        i += run;
        cursor_column_ += run;
        if (cursor_column_ == width_) wrap();
    }
}

void ScreenModel::form_skipped_rows() {
    take_in_output();
    if (!rows_skipped_) return;
    rows_skipped_ = false;
    if (recent_.empty()) return;
    // Only the rows that can still be kept are formed: from the newest line start on the
    // bottom row with enough line feeds after it to scroll the rows above it, and then the
    // whole history, off the screen. Started right after a CR LF on the bottom row, the rows
    // above it are unknown: they scroll off first and are no rows of the history. Too few
    // line feeds to scroll them all off would leave them on the screen.
    const std::optional<std::uint64_t> newest_rows =
        recent_.bottom_line_start_before(static_cast<std::uint64_t>(height_ + history_rows));
    const bool from_clear = recent_.starts_at_clear() && !newest_rows;
    const std::uint64_t unknown_rows = from_clear ? 0 : static_cast<std::uint64_t>(height_ - 1);
    if (!newest_rows) {
        std::uint64_t feeds = 0;
        recent_.for_each_piece([&](const std::uint8_t* bytes, std::size_t count, std::uint64_t) {
            feeds += static_cast<std::uint64_t>(line_feeds_in(bytes, static_cast<int>(count), static_cast<int>(count)));
        });
        if (feeds < unknown_rows) return;
    }

    const std::uint64_t numbers = scrolls_;
    const std::uint64_t bells = bells_;
    if (from_clear) {
        for (int r = 0; r < height_; ++r) blank_row(physical_row(r));
        cursor_row_ = 0;
    } else {
        blank_row(physical_row(height_ - 1));
        cursor_row_ = height_ - 1;
    }
    cursor_column_ = 0;
    scrolls_ = 0;
    // Where the cursor left the kept row, the rows formed again are numbered as the model
    // numbered them: the rows after it keep their order with every row numbered before.
    std::optional<std::uint64_t> shift;
    const auto form_piece = [&](const std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
        std::size_t before = 0;
        if (kept_ && kept_left_at_ > offset && kept_left_at_ <= offset + count) {
            before = static_cast<std::size_t>(kept_left_at_ - offset);
            place_all(bytes, 0, static_cast<int>(before));
            // The row the cursor has just left is the one above it (on a screen of one row,
            // the one that scrolled off last).
            const std::uint64_t left =
                height_ > 1 ? scrolls_ + static_cast<std::uint64_t>(cursor_row_ - 1) : scrolls_ - 1;
            shift = kept_number_ - left;
        }
        place_all(bytes + before, 0, static_cast<int>(count - before));
    };
    if (newest_rows)
        recent_.for_each_piece_from(*newest_rows, form_piece);
    else
        recent_.for_each_piece(form_piece);
    const std::uint64_t formed = scrolls_ - unknown_rows;
    const std::uint64_t kept = std::min<std::uint64_t>(formed, history_rows);
    // Without the kept row among them, all of them came after it: they are numbered after it.
    const std::uint64_t least = kept_ ? kept_number_ + 1 + kept : kept;
    scrolls_ = shift ? std::max(numbers, scrolls_ + *shift) : std::max(numbers, least);
    history_from_ = scrolls_ - kept;
    // The screen's rows are numbered from scrolls() on, the row still to keep among them.
    if (keeping_) kept_number_ += scrolls_ - numbers;
    bells_ = bells;
}

void ScreenModel::clear() {
    take_in_output();
    for (int r = 0; r < height_; ++r) blank_row(physical_row(r));
    cursor_row_ = 0;
    cursor_column_ = 0;
    history_from_ = scrolls_;
    cleared_at_ = scrolls_;
    ++clears_;
    rows_skipped_ = false;
    recent_.restart_at_clear();
    keeping_ = false;
    kept_ = false;
}

// A copy of a blank row, which costs less than storing its cells one by one; only up to the
// row's text end, after which its cells are blanks already.
void ScreenModel::blank_row(int physical) {
    std::memcpy(&cells_[static_cast<std::size_t>(physical * width_)], blank_row_.data(),
                text_ends_[static_cast<std::size_t>(physical)] * sizeof(Cell));
    continued_[static_cast<std::size_t>(physical)] = 0;
    text_ends_[static_cast<std::size_t>(physical)] = 0;
}

// Text went past the last column: the row goes on in the next one.
void ScreenModel::wrap() {
    continued_[static_cast<std::size_t>(physical_row(cursor_row_))] = 1;
    cursor_column_ = 0;
    line_feed();
}

void ScreenModel::line_feed() {
    if (cursor_row_ + 1 < height_) {
        ++cursor_row_;
        return;
    }
    // The old top row joins the history; the oldest history row becomes the new, blank
    // bottom row.
    if (++top_ == ring_rows_) top_ = 0;
    blank_row(physical_row(height_ - 1));
    ++scrolls_;
}

}  // namespace console_io
