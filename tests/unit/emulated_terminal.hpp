// A libvterm terminal for unit tests: it keeps its screen between the bytes fed to it, as a
// real terminal does, and records the rows it pushes into its scrollback.
#pragma once

#include <vterm.h>

#include <string>
#include <vector>

namespace console_io::testing {

class EmulatedTerminal {
public:
    EmulatedTerminal(int columns, int rows) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.sb_pushline = &EmulatedTerminal::on_pushline;
            return c;
        }();
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~EmulatedTerminal() { vterm_free(vt_); }
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    // The window gets a new size, as when the user resizes it.
    void resize(int columns, int rows) { vterm_set_size(vt_, rows, columns); }

    void feed(const std::string& bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        char replies[64];
        while (vterm_output_read(vt_, replies, sizeof replies) > 0) {
        }
    }
    // The character shown in a cell; an empty cell shows a blank.
    char32_t shown(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    // Every row pushed into the scrollback, oldest first, one character per cell.
    const std::vector<std::u32string>& scrollback() const { return scrollback_; }

private:
    static int on_pushline(int columns, const VTermScreenCell* cells, void* self) {
        std::u32string row;
        for (int c = 0; c < columns; ++c)
            row.push_back(cells[c].chars[0] == 0 ? U' ' : static_cast<char32_t>(cells[c].chars[0]));
        static_cast<EmulatedTerminal*>(self)->scrollback_.push_back(row);
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    std::vector<std::u32string> scrollback_;
};

}  // namespace console_io::testing
