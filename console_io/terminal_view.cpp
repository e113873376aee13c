#include "terminal_view.hpp"

#include <algorithm>
#include <array>

#include "cp852.hpp"

namespace console_io {

namespace {

constexpr int max_bells_per_update = 4;

struct Glyph {
    char bytes[4];
    int length;
};

constexpr std::array<Glyph, 256> glyphs = [] {
    std::array<Glyph, 256> table{};
    for (int b = 0; b < 256; ++b) table[b].length = append_utf8(cp852_glyph[b], table[b].bytes, 0);
    return table;
}();

}  // namespace

void TerminalView::reset(int width, int height) {
    width_ = width;
    height_ = height;
    active_ = false;
    known_ = false;
    cursor_known_ = false;
    shown_.assign(static_cast<std::size_t>(width * height), Cell{});
}

void TerminalView::forget() {
    known_ = false;
    cursor_known_ = false;
}

void TerminalView::append_glyph(std::string& out, std::uint8_t byte) {
    out.append(glyphs[byte].bytes, static_cast<std::size_t>(glyphs[byte].length));
}

void TerminalView::move_cursor(int row, int column) {
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
    out_ += "\x1b[";
    out_ += std::to_string(row + 1);
    out_ += ';';
    out_ += std::to_string(column + 1);
    out_ += 'H';
    cursor_row_ = row;
    cursor_column_ = column;
    cursor_known_ = true;
}

void TerminalView::repaint_blank() {
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    std::fill(shown_.begin(), shown_.end(), blank_);
    known_ = true;
    cursor_row_ = 0;
    cursor_column_ = 0;
    cursor_known_ = true;
}

void TerminalView::scroll_shown(int rows) {
    move_cursor(height_ - 1, 0);
    out_.append(static_cast<std::size_t>(rows), '\n');
    auto first_kept = shown_.begin() + static_cast<std::ptrdiff_t>(rows * width_);
    std::move(first_kept, shown_.end(), shown_.begin());
    std::fill(shown_.end() - static_cast<std::ptrdiff_t>(rows * width_), shown_.end(), blank_);
}

const std::string& TerminalView::update(ScreenModel& model) {
    out_.clear();
    // A cleared or scrolled-in cell on the terminal is a blank in the console's colour.
    blank_ = Cell{' ', model.colour()};
    out_.append(static_cast<std::size_t>(std::min(model.take_bell_count(), max_bells_per_update)), '\a');
    if (model.take_cleared()) {
        active_ = true;
        known_ = false;
    }
    int scrolls = model.take_scroll_count();
    if (!active_) return out_;
    if (!known_ || scrolls >= height_) {
        repaint_blank();
    } else if (scrolls > 0) {
        scroll_shown(scrolls);
    }
    for (int r = 0; r < height_; ++r) {
        const Cell* wanted = model.row(r);
        Cell* shown = &shown_[static_cast<std::size_t>(r * width_)];
        int c = 0;
        while (c < width_) {
            if (wanted[c] == shown[c]) {
                ++c;
                continue;
            }
            move_cursor(r, c);
            for (; c < width_ && !(wanted[c] == shown[c]); ++c) {
                append_glyph(out_, wanted[c].byte);
                shown[c] = wanted[c];
            }
            // After the last column the terminal's cursor waits to wrap; never rely on it.
            cursor_column_ = c;
            if (c == width_) cursor_known_ = false;
        }
    }
    move_cursor(model.cursor_row(), model.cursor_column());
    return out_;
}

}  // namespace console_io
