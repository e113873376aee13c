#include "screen_model.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "byte_codes.hpp"

namespace console_io {

namespace {
using detail::bel;
using detail::bs;
using detail::cr;
using detail::lf;
constexpr int saturated_count = 1 << 30;

// The bytes put_char acts on instead of putting them into a cell.
constexpr std::array<bool, 256> acted_on = [] {
    std::array<bool, 256> table{};
    table[bel] = table[bs] = table[lf] = table[cr] = true;
    return table;
}();
}  // namespace

void ScreenModel::reset(int width, int height, std::uint8_t colour) {
    width_ = width;
    height_ = height;
    colour_ = colour;
    cells_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Cell{' ', colour});
    cursor_row_ = 0;
    cursor_column_ = 0;
    top_ = 0;
    scrolls_ = 0;
    bells_ = 0;
    cleared_ = false;
}

void ScreenModel::put_char(std::uint8_t byte) {
    switch (byte) {
        case bel:
            if (bells_ < saturated_count) ++bells_;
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
            if (++cursor_column_ == width_) {
                cursor_column_ = 0;
                line_feed();
            }
    }
}

int ScreenModel::first_byte_left_on_screen(const std::uint8_t* bytes, int count) const {
    // No byte moves the cursor up, so from the bottom row it stays there, and there `height`
    // line feeds scroll every row off the screen. Bytes before such line feeds that also
    // follow a CR LF, which leaves the cursor in the first column, cannot show.
    if (cursor_row_ != height_ - 1) return 0;
    int feeds = 0;
    int i = count;
    while (i > 0 && feeds < height_)
        if (bytes[--i] == lf) ++feeds;
    if (feeds < height_) return 0;
    for (int p = i; p >= 2; --p)
        if (bytes[p - 1] == lf && bytes[p - 2] == cr) return p;
    return 0;
}

void ScreenModel::put_chars(const std::uint8_t* bytes, int count) {
    int i = first_byte_left_on_screen(bytes, count);
    if (i > 0) {
        // The skipped bytes still ring; their scrolling is counted as a whole screen.
        bells_ = static_cast<int>(std::min<long>(saturated_count, bells_ + std::count(bytes, bytes + i, bel)));
        scrolls_ = height_;
    }
    while (i < count) {
        if (acted_on[bytes[i]]) {
            put_char(bytes[i++]);
            continue;
        }
        // A run of ordinary bytes goes straight into the cursor's row, up to its last column.
        // Locals, since a store of a cell's bytes may alias any member.
        Cell* cell = cell_at_cursor();
        const std::uint8_t* source = bytes + i;
        const std::uint8_t colour = colour_;
        int run_limit = std::min(width_ - cursor_column_, count - i);
        int run = 0;
        for (; run < run_limit; ++run) {
            std::uint8_t byte = source[run];
            if (byte < 14 && acted_on[byte]) break;
            cell[run].byte = byte;
            cell[run].colour = colour;
        }
        i += run;
        cursor_column_ += run;
        if (cursor_column_ == width_) {
            cursor_column_ = 0;
            line_feed();
        }
    }
}

void ScreenModel::clear() {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', colour_});
    top_ = 0;
    cursor_row_ = 0;
    cursor_column_ = 0;
    scrolls_ = 0;
    cleared_ = true;
}

void ScreenModel::line_feed() {
    if (cursor_row_ + 1 < height_) {
        ++cursor_row_;
        return;
    }
    // The old top row becomes the new, blank bottom row.
    Cell* old_top = &cells_[static_cast<std::size_t>(top_ * width_)];
    std::fill(old_top, old_top + width_, Cell{' ', colour_});
    top_ = (top_ + 1) % height_;
    if (scrolls_ < height_) ++scrolls_;
}

int ScreenModel::take_scroll_count() { return std::exchange(scrolls_, 0); }
int ScreenModel::take_bell_count() { return std::exchange(bells_, 0); }
bool ScreenModel::take_cleared() { return std::exchange(cleared_, false); }

}  // namespace console_io
