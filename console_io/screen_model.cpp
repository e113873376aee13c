#include "screen_model.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "byte_codes.hpp"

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

// How many LF bytes bytes[0..count) hold. Plain loops of comparisons, which the compiler
// turns into vector instructions (std::count is left a byte at a time); counted in pieces of
// 255 bytes, whose counts fit a byte, so that each vector compares as many bytes as it can.
int line_feeds_in(const std::uint8_t* bytes, int count) {
    int feeds = 0;
    for (int start = 0; start < count; start += 255) {
        const int end = std::min(count, start + 255);
        std::uint8_t in_piece = 0;
        for (int i = start; i < end; ++i) in_piece = static_cast<std::uint8_t>(in_piece + (bytes[i] == lf));
        feeds += in_piece;
    }
    return feeds;
}

// Whether any of the 16 bytes from `bytes` on is one put_char acts on: all compared at
// once, a loop of fixed length that the compiler turns into vector instructions.
bool acted_on_among_16(const std::uint8_t* bytes) {
    std::uint8_t found = 0;
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t byte = bytes[k];
        found |= (byte == bel ? 1 : 0) | (byte == bs ? 1 : 0) | (byte == lf ? 1 : 0) | (byte == cr ? 1 : 0);
    }
    return found != 0;
}

}  // namespace

void ScreenModel::reset(int width, int height, std::uint8_t colour) {
    width_ = width;
    height_ = height;
    ring_rows_ = height + history_rows;
    colour_ = colour;
    cells_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(ring_rows_), Cell{' ', colour});
    continued_.assign(static_cast<std::size_t>(ring_rows_), 0);
    cursor_row_ = 0;
    cursor_column_ = 0;
    top_ = 0;
    scrolls_ = 0;
    history_from_ = 0;
    bells_ = 0;
    clears_ = 0;
}

std::uint64_t ScreenModel::oldest_kept_scroll() const {
    std::uint64_t oldest = scrolls_ > history_rows ? scrolls_ - history_rows : 0;
    return std::max(oldest, history_from_);
}

void ScreenModel::put_char(std::uint8_t byte) {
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
            *cell_at_cursor() = Cell{byte, colour_};
            if (++cursor_column_ == width_) wrap();
    }
}

int ScreenModel::first_byte_kept(const std::uint8_t* bytes, int count, int rows_kept) const {
    // No byte moves the cursor up, so from the bottom row it stays there, and there each line
    // feed scrolls. Bytes that follow a CR LF, which leaves the cursor in the first column,
    // and that are themselves followed by enough line feeds to scroll every row they write
    // out of the kept rows, can never be seen.
    if (cursor_row_ != height_ - 1) return 0;
    const int feeds_needed = rows_kept;
    // Mostly there are not that many: counted first at the speed of a count.
    if (line_feeds_in(bytes, count) < feeds_needed) return 0;
    int feeds = 0;
    int i = count;
    while (i > 0 && feeds < feeds_needed)
        if (bytes[--i] == lf) ++feeds;
    if (feeds < feeds_needed) return 0;
    for (int p = i; p >= 2; --p)
        if (bytes[p - 1] == lf && bytes[p - 2] == cr) return p;
    return 0;
}

void ScreenModel::put_chars(const std::uint8_t* bytes, int count, bool keep_history) {
    int i = first_byte_kept(bytes, count, keep_history ? height_ + history_rows : height_);
    if (i > 0) {
        bells_ += bells_in(bytes, i);
        cursor_column_ = 0;
        // The rows on the screen now stand for rows of the skipped bytes: they are no rows of
        // the history when they scroll off, and the bytes kept scroll them all off.
        history_from_ = scrolls_ + static_cast<std::uint64_t>(height_);
    }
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
            put_char(bytes[i++]);
            continue;
        }
        // A run of ordinary bytes goes straight into the cursor's row, up to its last column:
        // found first, then stored in a loop without a branch. Locals, since a store of a
        // cell's bytes may alias any member.
        const std::uint8_t* source = bytes + i;
        const int run_limit = std::min(width_ - cursor_column_, count - i);
        int run = 1;
        while (run + 16 <= run_limit && !acted_on_among_16(source + run)) run += 16;
        while (run < run_limit && !(source[run] < 14 && acted_on[source[run]])) ++run;
        Cell* cell = cell_at_cursor();
        const std::uint8_t colour = colour_;
        for (int k = 0; k < run; ++k) {
            cell[k].byte = source[k];
            cell[k].colour = colour;
        }
        i += run;
        cursor_column_ += run;
        if (cursor_column_ == width_) wrap();
    }
}

void ScreenModel::clear() {
    for (int r = 0; r < height_; ++r) {
        Cell* first = &cells_[static_cast<std::size_t>(physical_row(r) * width_)];
        std::fill(first, first + width_, Cell{' ', colour_});
        continued_[static_cast<std::size_t>(physical_row(r))] = 0;
    }
    cursor_row_ = 0;
    cursor_column_ = 0;
    history_from_ = scrolls_;
    ++clears_;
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
    top_ = (top_ + 1) % ring_rows_;
    int bottom = physical_row(height_ - 1);
    Cell* first = &cells_[static_cast<std::size_t>(bottom * width_)];
    std::fill(first, first + width_, Cell{' ', colour_});
    continued_[static_cast<std::size_t>(bottom)] = 0;
    ++scrolls_;
}

}  // namespace console_io
