// A terminal emulator (libvterm) that the bytes a program writes are fed into, and read back
// as rows of text and a cursor, and as the rows it holds in its scrollback.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

struct Cursor {
    int row = 0;
    int column = 0;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};
std::ostream& operator<<(std::ostream& out, const Cursor& cursor);

// What a terminal does with a window grown taller. Either way a shrink that would lose the
// cursor's row pushes top rows into the scrollback first.
enum class OnGrowing : std::uint8_t {
    // Blank rows come in at the bottom (kitty; tmux with the cursor above its bottom row).
    adds_blank_rows,
    // The newest scrollback rows come back in at the top and the rest moves down with the
    // cursor (xterm, rxvt-unicode; tmux with the cursor on its bottom row).
    pulls_rows_back,
};

class VirtualScreen {
public:
    VirtualScreen(int rows, int columns, OnGrowing growing = OnGrowing::adds_blank_rows);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // Interprets bytes written by the program (UTF-8 and escape sequences).
    void feed(std::string_view bytes);
    // Takes the terminal's replies (e.g. to a cursor-position query) collected since the last
    // call; they belong on the program's input.
    std::string take_replies();
    // The window gets a new size, as when the user resizes it: rows and columns beyond the new
    // size are cut off, a shrink that would lose the cursor's row pushes top rows into the
    // scrollback first, and a taller window takes rows as OnGrowing says.
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // The text of one row as UTF-8, trailing blanks removed (an empty row is "").
    std::string row(int index) const;
    // Every row, top to bottom.
    std::vector<std::string> all_rows() const;
    // Whether the text stands anywhere on one row.
    bool contains(std::string_view text) const;
    Cursor cursor() const;
    // Whether the cursor is shown (not hidden by ESC [ ? 25 l).
    bool cursor_visible() const { return cursor_visible_; }
    // Whether every cell has the default colours and no attribute (bold, underline, blink,
    // reverse, italic).
    bool plain() const;
    // How often the program rang the bell.
    int bells() const { return bells_; }
    // The rows in the scrollback now, oldest first, as row() reads: those that scrolled off
    // the top, less those a taller window took back.
    const std::vector<std::string>& scrollback() const { return scrollback_; }
    // How many rows a taller window took back from the scrollback so far.
    int rows_pulled_back() const { return rows_pulled_back_; }
    // The whole screen, numbered rows and the cursor, for failure messages.
    std::string dump() const;

private:
    static int on_bell(void* self);
    // libvterm's callbacks that deal in its cell type (in the source, where it is known).
    friend struct ScreenCallbacks;
    static void on_output(const char* bytes, size_t length, void* self);
    // The cells of the scrollback's rows, in step with scrollback_, to give back when pulled.
    struct KeptCells;

    int rows_;
    int columns_;
    VTerm* vt_;
    VTermScreen* screen_;
    std::string replies_;
    int bells_ = 0;
    bool cursor_visible_ = true;
    std::vector<std::string> scrollback_;
    std::unique_ptr<KeptCells> kept_cells_;
    int rows_pulled_back_ = 0;
};

}  // namespace e2e
