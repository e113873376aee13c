/*
 * Feeds a program's bytes to libvterm and turns the resulting grid of cells into UTF-8 text that
 * tests can compare. During feed() and resize() libvterm calls back into static functions, which
 * find their VirtualScreen through the registered user pointer and update its replies, bell count,
 * cursor flag and scrollback. Rows, cursor and colours are not cached: the reading methods ask
 * libvterm for the current cells at each call. Scrolled-off rows are kept twice, as text to read
 * and as cells to give back, and both lists must grow and shrink together.
 */
#include "virtual_screen.hpp"

#include <vterm.h>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace e2e {
namespace {

// Picks the sequence length by the size of the code point, puts the top bits in the lead byte and
// six bits in each byte after it. For example á, 0xE1, takes the two-byte branch: 0xC0 | 3 gives
// 0xC3 and 0x80 | 0x21 gives 0xA1.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// libvterm marks the second cell of a double-width character with this value.
constexpr std::uint32_t wide_continuation = 0xFFFFFFFF;

// The text of a row of cells as UTF-8, trailing blanks removed.
template <typename CellAt>
std::string text_of_cells(int columns, CellAt cell_at) {
    std::string text;
    std::size_t kept = 0;  // length of text up to its last non-blank cell
    for (int column = 0; column < columns; ++column) {
        const VTermScreenCell cell = cell_at(column);
        // The wide character's first cell has already given its text, so its second cell adds
        // nothing, not even a space.
        if (cell.chars[0] == wide_continuation) {
            continue;
        }
        // A cell nothing was written to still takes up a column. It becomes a space so that later
        // text keeps its position, but kept stays put, so a run of such cells at the end is cut.
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        // One cell can hold a base character followed by combining marks; the list ends at a zero
        // or when the array is full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
            append_utf8(text, cell.chars[i]);
        }
        if (cell.chars[0] != ' ') {
            kept = text.size();
        }
    }
    text.resize(kept);
    return text;
}

}  // namespace

// Each row keeps the width the window had when it scrolled off, so rows here can differ in length
// after a resize.
struct VirtualScreen::KeptCells {
    std::vector<std::vector<VTermScreenCell>> rows;
};

struct ScreenCallbacks {
    // The cells belong to libvterm and are copied before returning. The text is made now too, so
    // scrollback() can hand out finished rows.
    static int push_line(int columns, const VTermScreenCell* cells, void* self) {
        auto& screen = *static_cast<VirtualScreen*>(self);
        screen.scrollback_.push_back(text_of_cells(columns, [cells](int column) { return cells[column]; }));
        screen.kept_cells_->rows.emplace_back(cells, cells + columns);
        return 1;
    }
    // Gives the newest scrollback row back to a taller window, cut to its width or filled
    // with empty cells in the colours of the row's last cell.
    static int pop_line(int columns, VTermScreenCell* cells, void* self) {
        auto& screen = *static_cast<VirtualScreen*>(self);
        auto& kept = screen.kept_cells_->rows;
        // Returning 0 tells libvterm that there is no row left to give back.
        if (kept.empty()) return 0;
        const std::vector<VTermScreenCell>& row = kept.back();
        // The last cell may be half of a wide character or hold text, so its character and width
        // are reset and just the colours stay. A row kept at 80 columns and pulled into a window
        // of 100 gets this cell in columns 80 to 99.
        VTermScreenCell empty = row.back();
        empty.chars[0] = 0;
        empty.width = 1;
        for (int column = 0; column < columns; ++column) {
            const auto at = static_cast<std::size_t>(column);
            cells[column] = at < row.size() ? row[at] : empty;
        }
        kept.pop_back();
        screen.scrollback_.pop_back();
        ++screen.rows_pulled_back_;
        return 1;
    }
    static int set_property(VTermProp property, VTermValue* value, void* self) {
        if (property == VTERM_PROP_CURSORVISIBLE) static_cast<VirtualScreen*>(self)->cursor_visible_ = value->boolean;
        return 1;
    }
};

std::ostream& operator<<(std::ostream& out, const Cursor& cursor) {
    return out << "(row " << cursor.row << ", column " << cursor.column << ")";
}

VirtualScreen::VirtualScreen(int rows, int columns, OnGrowing growing)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)), kept_cells_(std::make_unique<KeptCells>()) {
    // The destructor does not run when the constructor throws, and at this point there is no
    // terminal to free.
    if (vt_ == nullptr) {
        throw std::runtime_error("vterm_new failed");
    }
    // Without this, the bytes of a character such as á would be taken as separate characters.
    vterm_set_utf8(vt_, 1);
    // Replies go straight to replies_, so libvterm's small output buffer can never overflow.
    vterm_output_set_callback(vt_, &VirtualScreen::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer to this table, not a copy, so the table is static and outlives
    // the screens. They can share it because the user pointer tells them apart.
    static const VTermScreenCallbacks adding = [] {
        VTermScreenCallbacks c{};
        c.bell = &VirtualScreen::on_bell;
        c.settermprop = &ScreenCallbacks::set_property;
        c.sb_pushline = &ScreenCallbacks::push_line;
        return c;
    }();
    // Differs from the first table in sb_popline alone; with no such callback libvterm has nowhere
    // to fetch old rows from and a taller window gets blank ones.
    static const VTermScreenCallbacks pulling = [] {
        VTermScreenCallbacks c = adding;
        c.sb_popline = &ScreenCallbacks::pop_line;
        return c;
    }();
    vterm_screen_set_callbacks(screen_, growing == OnGrowing::pulls_rows_back ? &pulling : &adding, this);
    // The screen has to be reset before its first use. The callbacks are already in place, so
    // whatever the reset reports reaches this object.
    vterm_screen_reset(screen_, 1);
}

// This frees the screen layer as well, so screen_ needs no release of its own.
VirtualScreen::~VirtualScreen() { vterm_free(vt_); }

int VirtualScreen::on_bell(void* self) {
    ++static_cast<VirtualScreen*>(self)->bells_;
    return 1;
}

void VirtualScreen::on_output(const char* bytes, size_t length, void* self) {
    static_cast<VirtualScreen*>(self)->replies_.append(bytes, length);
}

// The callbacks run inside this call, so replies, bells and scrollback are up to date when it
// returns. A sequence may be split between two calls, as libvterm keeps its parsing state.
void VirtualScreen::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VirtualScreen::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // Rows are pushed to or pulled from the scrollback within this call.
    vterm_set_size(vt_, rows, columns);
}

// The swap leaves replies_ empty, so no reply is handed out twice.
std::string VirtualScreen::take_replies() {
    std::string taken;
    taken.swap(replies_);
    return taken;
}

std::string VirtualScreen::row(int index) const {
    return text_of_cells(columns_, [&](int column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{index, column}, &cell);
        return cell;
    });
}

std::vector<std::string> VirtualScreen::all_rows() const {
    std::vector<std::string> result;
    for (int index = 0; index < rows_; ++index) {
        result.push_back(row(index));
    }
    return result;
}

// Searches row by row, so text wrapped onto a second row is not found, nor is text in the
// scrollback or blanks trimmed from a row's end.
bool VirtualScreen::contains(std::string_view text) const {
    for (int index = 0; index < rows_; ++index) {
        if (row(index).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool VirtualScreen::plain() const {
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            // Tests the default flag, not the colour value: a colour the program set explicitly
            // counts as not plain even if it looks the same as the default.
            const bool default_colours = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
            const VTermScreenCellAttrs& a = cell.attrs;
            if (!default_colours || a.bold || a.underline || a.italic || a.blink || a.reverse) return false;
        }
    }
    return true;
}

// Both numbers count from 0, while the escape sequences count from 1.
Cursor VirtualScreen::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return {position.row, position.col};
}

std::string VirtualScreen::dump() const {
    std::ostringstream out;
    out << "screen " << columns_ << "x" << rows_ << ", cursor " << cursor() << ":\n";
    for (int index = 0; index < rows_; ++index) {
        // Pads one-digit row numbers so that the rows line up; a wait test in harness_test.cpp
        // looks for " 0|done" in this form.
        out << (index < 10 ? " " : "") << index << "|" << row(index) << "\n";
    }
    return out.str();
}

}  // namespace e2e
