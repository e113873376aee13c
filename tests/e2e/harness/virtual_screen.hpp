// A terminal emulator (libvterm) that the bytes a program writes are fed into, and read back
// as rows of text and a cursor, and as the rows it pushed into its scrollback.
#pragma once

#include <iosfwd>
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

class VirtualScreen {
public:
    VirtualScreen(int rows, int columns);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // Interprets bytes written by the program (UTF-8 and escape sequences).
    void feed(std::string_view bytes);
    // Takes the terminal's replies (e.g. to a cursor-position query) collected since the last
    // call; they belong on the program's input.
    std::string take_replies();
    // The window gets a new size, as when the user resizes it: rows and columns beyond the new
    // size are cut off, and a shrink that would lose the cursor's row pushes top rows into
    // the scrollback first.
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
    // How often the program rang the bell.
    int bells() const { return bells_; }
    // Every row that scrolled off the top into the scrollback, oldest first, as row() reads.
    const std::vector<std::string>& scrollback() const { return scrollback_; }
    // The whole screen, numbered rows and the cursor, for failure messages.
    std::string dump() const;

private:
    static int on_bell(void* self);
    // libvterm's scrollback callback (in the source, where its cell type is known).
    friend struct PushedRows;
    static void on_output(const char* bytes, size_t length, void* self);

    int rows_;
    int columns_;
    VTerm* vt_;
    VTermScreen* screen_;
    std::string replies_;
    int bells_ = 0;
    std::vector<std::string> scrollback_;
};

}  // namespace e2e
