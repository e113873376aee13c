// The terminal as a view of the screen model: turns what the terminal shows now and what
// the model holds into the bytes that bring the one to the other.
#pragma once

#include <string>
#include <vector>

#include "screen_model.hpp"

namespace console_io {

class TerminalView {
public:
    // A view of a screen of that size whose terminal content is not known yet. Until the
    // model is first cleared, the view sends nothing of the model.
    void reset(int width, int height);

    // The terminal no longer shows what the view thinks (a resize, a return from a stop):
    // the next update repaints everything.
    void forget();

    // The bytes of one update: the bells, the scrolling as line feeds on the bottom row,
    // the changed cells and the cursor. Takes the model's scroll, bell and clear counts. At
    // most about one screenful, whatever happened to the model since the last update.
    const std::string& update(ScreenModel& model);

    // Appends the UTF-8 form of the character shown for a code page 852 byte.
    static void append_glyph(std::string& out, std::uint8_t byte);

private:
    void move_cursor(int row, int column);
    void repaint_blank();
    void scroll_shown(int rows);

    int width_ = 0;
    int height_ = 0;
    bool active_ = false;
    bool known_ = false;
    std::vector<Cell> shown_;
    Cell blank_{};
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    bool cursor_known_ = false;
    std::string out_;
};

}  // namespace console_io
