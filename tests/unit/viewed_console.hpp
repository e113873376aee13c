// The console on a scripted terminal whose bytes go into a terminal emulator, as a program's
// run shows them: a window of any size, a terminal that answers the position query or one that
// never does, and returns from a stop with what the shell wrote meanwhile. Whenever the console
// waits for a key with no time limit, the window must show the screen model: its rows up to the
// cursor's, each wrapped at the window's width, the cursor on the model's, and blanks below.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channels/text_channel.hpp"
#include "console/console.hpp"
#include "console/console_device.hpp"
#include "emulated_terminal.hpp"
#include "scripted_terminal.hpp"
#include "test_support.hpp"
#include "text/cp852.hpp"

namespace console_io::testing {

enum class Answers { position, never };

// The terminal behind the scripted one.
struct TerminalKind {
    Answers answers = Answers::position;
    // At a change of width it rewraps the cursor's line at the new width: the cursor's window
    // row and the rows above it that the terminal wrapped into each other, as it shows them;
    // else it keeps its rows as they are, cut at a narrower width.
    bool rewraps = false;
    OnGrowing growing = OnGrowing::adds_blank_rows;
    // A Backspace while it waits to wrap at the last column only ends the wait, the cursor
    // staying there (as kitty and rxvt-unicode do); else it moves left, as DEC terminals and
    // xterm do.
    bool backspace_ends_wrap = false;
};

class ViewedConsole : public ScriptedConsole, private TerminalScreen {
protected:
    using Row = std::u32string;

    // The console attached again, with the programs' screen of 80 by 25, to a window of that
    // size on that kind of terminal, and cleared.
    void start(WindowSize window, TerminalKind kind = {}) {
        detail::detach_console();
        terminal.show_on(nullptr);
        terminal.set_window_size(window.columns, window.rows);
        emulated = std::make_unique<EmulatedTerminal>(window.columns, window.rows, kind.growing);
        kind_ = kind;
        terminal.show_on(this);
        detail::attach_console(terminal, 80, 25, utf8_terminal());
        clear_screen();
        exempt_top_ = 0;
        scrollback_seen_ = 0;
        clears_at_resize_ = 0;
        repaint_due_ = false;
        waiting_to_wrap_ = false;
        joined_.assign(static_cast<std::size_t>(window.rows), false);
        scrollback_followed_ = 0;
        pushed_by_repaints_ = 0;
        waits_checked_ = 0;
        mismatch_.clear();
    }
    void TearDown() override {
        terminal.show_on(nullptr);
        ScriptedConsole::TearDown();
    }

    static void write(const std::string& bytes) {
        write_text(console_out, test_support::text_of(bytes));
        end_write(console_out);
    }
    static void write_line(const std::string& bytes) {
        write_text(console_out, test_support::text_of(bytes));
        write_line_end(console_out);
    }
    // One typed line, whatever it holds, skipped.
    static void enter_line() { skip_line(console_in); }
    // Types the pieces; an empty piece is a tenth of a second before the next, which a signal
    // ends (the wait for a key would last for ever), so that the view is brought up to date
    // before it; an Esc piece is followed by a pause, so that it is the Esc key.
    void type_pieces(const std::vector<std::string>& pieces) {
        for (const std::string& piece : pieces) {
            if (piece.empty()) {
                terminal.interrupt_after(std::chrono::milliseconds(100));
            } else {
                terminal.type(piece);
                if (piece.back() == '\x1b') terminal.pause();
            }
        }
    }

    // A window row as text, trailing blanks removed.
    Row window_row(int w) const { return trimmed(emulated->row(w)); }
    static Row trimmed(Row row) {
        row.erase(row.find_last_not_of(U' ') + 1);
        return row;
    }

    // Every row the terminal holds, its scrollback's and its window's down to the cursor's, as
    // a terminal that wraps shows them: a piece that fills the window's width (as it is now)
    // joined with the next.
    std::vector<Row> held_rows() const {
        std::vector<Row> pieces;
        for (const Row& row : emulated->scrollback()) pieces.push_back(trimmed(row));
        for (int w = 0; w <= emulated->cursor().row; ++w) pieces.push_back(window_row(w));
        std::vector<Row> rows;
        bool continued = false;
        for (const Row& piece : pieces) {
            if (continued)
                rows.back() += piece;
            else
                rows.push_back(piece);
            continued = static_cast<int>(piece.size()) == emulated->columns();
        }
        return rows;
    }

    // Whether the window showed the model at every wait for a key so far; the first failure.
    bool showed_the_model() const { return mismatch_.empty(); }
    const std::string& first_mismatch() const { return mismatch_; }
    // The waits for a key that were checked.
    int waits_checked() const { return waits_checked_; }
    // The rows that the updates after returns from a stop pushed into the scrollback.
    int rows_pushed_by_repaints() const { return pushed_by_repaints_; }

    std::unique_ptr<EmulatedTerminal> emulated;

private:
    std::string show(std::string_view bytes) override {
        const std::size_t scrollback = emulated->scrollback().size();
        std::string answer = feed(bytes);
        if (std::exchange(repaint_due_, false))
            pushed_by_repaints_ += static_cast<int>(emulated->scrollback().size() - scrollback);
        return kind_.answers == Answers::position ? answer : std::string{};
    }
    void resized(WindowSize size) override {
        waiting_to_wrap_ = false;
        if (kind_.rewraps && size.columns != emulated->columns()) {
            // The rows above the cursor's line stay as the terminal has them now.
            exempt_top_ = rewrap_cursor_line(size);
        } else {
            resize_window(size);
            // The rows above the cursor's stay as the terminal has them now.
            exempt_top_ = emulated->cursor().row;
        }
        scrollback_seen_ = emulated->scrollback().size();
        clears_at_resize_ = detail::console_screen().clears();
    }
    void continued(std::string_view written_meanwhile) override {
        feed(written_meanwhile);
        waiting_to_wrap_ = false;
        // The next update paints the whole window.
        exempt_top_ = 0;
        repaint_due_ = true;
    }
    void console_waits() override {
        ++waits_checked_;
        if (mismatch_.empty()) mismatch_ = window_mismatch();
    }

    // The model's row r as the terminal shows it, trailing blanks removed.
    static Row model_text(int r) {
        const ScreenModel& model = detail::console_screen();
        Row row;
        for (int c = 0; c < model.width(); ++c) row.push_back(cp852_glyph[model.row(r)[c].byte]);
        return trimmed(row);
    }
    static std::string utf8_of(const Row& row) {
        std::string bytes;
        char utf8[4];
        for (char32_t c : row) bytes.append(utf8, static_cast<std::size_t>(append_utf8(c, utf8, 0)));
        return bytes;
    }
    static std::string cursor_to(int row, int column) {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
    // What a terminal that rewraps does at a change of width, for the cursor's line: it is taken
    // off the window and laid out again at the new width from where it started, the cursor in
    // its place in it. Gives the window row where it starts now.
    int rewrap_cursor_line(WindowSize size) {
        const VTermPos cursor = emulated->cursor();
        int start = cursor.row;
        while (start > 0 && joined_[static_cast<std::size_t>(start)]) --start;
        std::u32string line;
        for (int w = start; w < cursor.row; ++w) line += emulated->row(w);
        line += window_row(cursor.row);
        const int cursor_at = (cursor.row - start) * emulated->columns() + cursor.col;
        feed(cursor_to(start, 0) + "\x1b[J");
        resize_window(size);
        const std::size_t scrollback = emulated->scrollback().size();
        int new_start = emulated->cursor().row;
        feed(utf8_of(line));
        new_start -= static_cast<int>(emulated->scrollback().size() - scrollback);
        int cursor_row = new_start + cursor_at / size.columns;
        for (; cursor_row >= size.rows; --cursor_row, --new_start) feed(cursor_to(size.rows - 1, 0) + "\n");
        // The cursor's place is in the line, also past its last character.
        for (int w = std::max(new_start + 1, 0); w <= cursor_row; ++w) joined_[static_cast<std::size_t>(w)] = true;
        feed(cursor_to(cursor_row, cursor_at % size.columns));
        return std::max(new_start, 0);
    }

    void resize_window(WindowSize size) {
        emulated->resize(size.columns, size.rows);
        follow_scrolls();
        joined_.resize(static_cast<std::size_t>(size.rows), false);
    }
    // The window's rows that the terminal pushed into its scrollback, or pulled back from it,
    // take their joins with them.
    void follow_scrolls() {
        const std::size_t held = emulated->scrollback().size();
        if (held > scrollback_followed_) {
            const std::size_t pushed = std::min(held - scrollback_followed_, joined_.size());
            joined_.erase(joined_.begin(), joined_.begin() + static_cast<std::ptrdiff_t>(pushed));
            joined_.insert(joined_.end(), pushed, false);
        } else if (held < scrollback_followed_) {
            const std::size_t pulled = std::min(scrollback_followed_ - held, joined_.size());
            joined_.insert(joined_.begin(), pulled, false);
            joined_.resize(joined_.size() - pulled);
        }
        scrollback_followed_ = held;
    }

    // Feeds the bytes as the terminal takes them: each glyph, control byte and escape sequence
    // on its own, so that it is known where the terminal waits to wrap at the last column, and
    // which window rows it wrapped into from the row above, joining them into one line (a line
    // feed into a row or an erase of it ends that; a row inserted joins none). A terminal whose
    // Backspace only ends a wait to wrap is given a Backspace in it as a move right, which ends it
    // where the cursor stands.
    std::string feed(std::string_view bytes) {
        std::string answers;
        std::size_t at = 0;
        while (at < bytes.size()) {
            const auto byte = static_cast<std::uint8_t>(bytes[at]);
            std::size_t end = at + 1;
            bool glyph = false;
            if (byte == 0x1b) {
                if (end < bytes.size() && bytes[end] == '[') {
                    ++end;
                    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
                }
                end = std::min(end + 1, bytes.size());
            } else if (byte >= 0xc0) {
                glyph = true;
                end = at + (byte >= 0xe0 ? 3 : 2);
            } else {
                glyph = byte >= 0x20 && byte != 0x7f;
            }
            const std::string_view piece = bytes.substr(at, end - at);
            const int column = emulated->cursor().col;
            if (byte == '\b' && waiting_to_wrap_ && kind_.backspace_ends_wrap)
                answers += emulated->feed("\x1b[C");
            else
                answers += emulated->feed(piece);
            follow_scrolls();
            const auto row = static_cast<std::size_t>(emulated->cursor().row);
            if (glyph && waiting_to_wrap_) {
                joined_[row] = true;
            } else if (byte == '\n') {
                joined_[row] = false;
            } else if (piece == "\x1b[L") {
                // A row inserted at the cursor's continues none (as in tmux and kitty); the rows
                // from there on move down with their joins, the last out of the window.
                joined_.insert(joined_.begin() + static_cast<std::ptrdiff_t>(row), false);
                joined_.pop_back();
            } else if (piece == "\x1b[J" || piece == "\x1b[2J") {
                const std::size_t below = piece == "\x1b[J" ? row + 1 : 0;
                std::fill(joined_.begin() + static_cast<std::ptrdiff_t>(std::min(below, joined_.size())), joined_.end(),
                          false);
            }
            // Written in the last column, a glyph leaves the terminal waiting to wrap.
            const int last = emulated->columns() - 1;
            waiting_to_wrap_ = glyph && (waiting_to_wrap_ ? last == 0 : column == last);
            at = end;
        }
        return answers;
    }

    // How the window differs from the model, or nothing.
    std::string window_mismatch() {
        const ScreenModel& model = detail::console_screen();
        const int columns = emulated->columns();
        const int rows = emulated->rows();
        const int width = model.width();
        const bool wraps = columns < width;
        // Rows the terminal pushed since the resize take its own rows with them.
        const std::size_t scrollback = emulated->scrollback().size();
        if (scrollback > scrollback_seen_)
            exempt_top_ = std::max(0, exempt_top_ - static_cast<int>(scrollback - scrollback_seen_));
        scrollback_seen_ = scrollback;
        if (model.clears() != clears_at_resize_) exempt_top_ = 0;

        // The window rows model row r takes, and its piece on the k-th of them.
        const auto rows_taken = [&](int r) {
            if (!wraps) return 1;
            int cells = static_cast<int>(model_text(r).size());
            if (r == model.cursor_row()) cells = std::max(cells, model.cursor_column() + 1);
            return std::max(1, (cells + columns - 1) / columns);
        };
        const auto piece = [&](int r, int k) {
            const Row row = model_text(r);
            if (!wraps) return row;
            const auto from = static_cast<std::size_t>(k * columns);
            return from >= row.size() ? Row{} : trimmed(row.substr(from, static_cast<std::size_t>(columns)));
        };
        const auto show_row = [](const Row& row) {
            std::string shown;
            for (char32_t c : row) shown.push_back(c < 128 ? static_cast<char>(c) : '?');
            return "\"" + shown + "\"";
        };

        const int column = model.cursor_column();
        const auto cursor = emulated->cursor();
        const int cursor_column = wraps ? column % columns : column;
        if (cursor.col != cursor_column)
            return "the cursor in window column " + std::to_string(cursor.col) + ", not " +
                   std::to_string(cursor_column);
        const int start = cursor.row - (wraps ? column / columns : 0);
        const int cursor_row = model.cursor_row();
        const int taken = rows_taken(cursor_row);
        for (int k = 0; k < taken; ++k) {
            const int w = start + k;
            if (w < 0 || w >= rows) continue;
            if (window_row(w) != piece(cursor_row, k))
                return "window row " + std::to_string(w) + " shows " + show_row(window_row(w)) + ", the cursor's row " +
                       show_row(piece(cursor_row, k));
        }
        for (int w = std::max(0, start + taken); w < rows; ++w)
            if (!window_row(w).empty())
                return "window row " + std::to_string(w) + " below the cursor's row shows " + show_row(window_row(w));
        int w = start;
        for (int r = cursor_row - 1; r >= 0; --r) {
            const int n = rows_taken(r);
            if (w - n < exempt_top_) break;
            w -= n;
            for (int k = 0; k < n; ++k)
                if (window_row(w + k) != piece(r, k))
                    return "window row " + std::to_string(w + k) + " shows " + show_row(window_row(w + k)) +
                           ", model row " + std::to_string(r) + " " + show_row(piece(r, k));
        }
        return {};
    }

    TerminalKind kind_;
    // The window's rows above this one are the terminal's own, left by a resize.
    int exempt_top_ = 0;
    std::size_t scrollback_seen_ = 0;
    std::uint64_t clears_at_resize_ = 0;
    bool repaint_due_ = false;
    bool waiting_to_wrap_ = false;
    // Whether each window row continues the one above it in one line: the terminal wrapped into
    // it. The scrollback's size these follow.
    std::vector<bool> joined_;
    std::size_t scrollback_followed_ = 0;
    int pushed_by_repaints_ = 0;
    int waits_checked_ = 0;
    std::string mismatch_;
};

}  // namespace console_io::testing
