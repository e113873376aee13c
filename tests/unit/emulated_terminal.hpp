// A libvterm terminal for unit tests: it keeps its screen between the bytes fed to it, as a
// real terminal does, and records the rows it pushes into its scrollback. One that pulls rows
// back acts on a resize as xterm does: a taller window takes the newest scrollback rows back
// in at the top; else it adds blank rows at the bottom, as kitty and tmux do.
#pragma once

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console_io::testing {

enum class OnGrowing { adds_blank_rows, pulls_rows_back };

class EmulatedTerminal {
public:
    EmulatedTerminal(int columns, int rows, OnGrowing growing = OnGrowing::adds_blank_rows)
        : vt_(vterm_new(rows, columns)), columns_(columns), rows_(rows) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks adding = [] {
            VTermScreenCallbacks c{};
            c.sb_pushline = &EmulatedTerminal::on_pushline;
            return c;
        }();
        static const VTermScreenCallbacks pulling = [] {
            VTermScreenCallbacks c{};
            c.sb_pushline = &EmulatedTerminal::on_pushline;
            c.sb_popline = &EmulatedTerminal::on_popline;
            return c;
        }();
        vterm_screen_set_callbacks(screen_, growing == OnGrowing::pulls_rows_back ? &pulling : &adding, this);
        vterm_screen_reset(screen_, 1);
    }
    ~EmulatedTerminal() { vterm_free(vt_); }
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    // The window gets a new size, as when the user resizes it.
    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        vterm_set_size(vt_, rows, columns);
    }
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // Takes the bytes in; gives back what the terminal answers (to a position query).
    std::string feed(std::string_view bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        std::string answers;
        char replies[64];
        for (std::size_t got; (got = vterm_output_read(vt_, replies, sizeof replies)) > 0;)
            answers.append(replies, got);
        return answers;
    }
    // The character shown in a cell; an empty cell shows a blank.
    char32_t shown(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    // A window row, one character per cell.
    std::u32string row(int r) const {
        std::u32string text;
        for (int c = 0; c < columns_; ++c) text.push_back(shown(r, c));
        return text;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    // Every row in the scrollback now, oldest first, one character per cell.
    const std::vector<std::u32string>& scrollback() const { return scrollback_; }

private:
    static int on_pushline(int columns, const VTermScreenCell* cells, void* self) {
        std::u32string row;
        for (int c = 0; c < columns; ++c)
            row.push_back(cells[c].chars[0] == 0 ? U' ' : static_cast<char32_t>(cells[c].chars[0]));
        static_cast<EmulatedTerminal*>(self)->scrollback_.push_back(row);
        return 1;
    }
    static int on_popline(int columns, VTermScreenCell* cells, void* self) {
        auto& scrollback = static_cast<EmulatedTerminal*>(self)->scrollback_;
        if (scrollback.empty()) return 0;
        const std::u32string& row = scrollback.back();
        for (int c = 0; c < columns; ++c) {
            cells[c] = VTermScreenCell{};
            cells[c].width = 1;
            cells[c].chars[0] = c < static_cast<int>(row.size()) ? static_cast<std::uint32_t>(row[c]) : U' ';
        }
        scrollback.pop_back();
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    int columns_;
    int rows_;
    std::vector<std::u32string> scrollback_;
};

}  // namespace console_io::testing
