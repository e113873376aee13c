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
    // At a change of width it rewraps the cursor's row at the new width (as the view showed it
    // at the wait); else it keeps its rows as they are, cut at a narrower width.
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
        std::string answer = kind_.backspace_ends_wrap ? feed_ending_wraps_at_backspace(bytes) : emulated->feed(bytes);
        if (std::exchange(repaint_due_, false))
            pushed_by_repaints_ += static_cast<int>(emulated->scrollback().size() - scrollback);
        return kind_.answers == Answers::position ? answer : std::string{};
    }
    void resized(WindowSize size) override {
        waiting_to_wrap_ = false;
        if (kind_.rewraps && size.columns != emulated->columns()) {
            // The rows above the cursor's row stay as the terminal has them now.
            exempt_top_ = rewrap_cursor_row(size);
        } else {
            emulated->resize(size.columns, size.rows);
            // The rows above the cursor's stay as the terminal has them now.
            exempt_top_ = emulated->cursor().row;
        }
        scrollback_seen_ = emulated->scrollback().size();
        clears_at_resize_ = detail::console_screen().clears();
    }
    void continued(std::string_view written_meanwhile) override {
        emulated->feed(written_meanwhile);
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
        for (char32_t c : row) {
            if (c < 0x80) {
                bytes.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
                bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
                bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return bytes;
    }
    static std::string cursor_to(int row, int column) {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
    // What a terminal that rewraps does at a change of width, for the cursor's row: it is taken
    // off the window and laid out again at the new width from where it started, the cursor in
    // its place on it. Gives the window row where it starts now.
    int rewrap_cursor_row(WindowSize size) {
        const ScreenModel& model = detail::console_screen();
        const int column = model.cursor_column();
        const auto rows_above_cursor = [&](int columns) { return columns < model.width() ? column / columns : 0; };
        const int start = emulated->cursor().row - rows_above_cursor(emulated->columns());
        emulated->feed(cursor_to(std::max(start, 0), 0) + "\x1b[J");
        emulated->resize(size.columns, size.rows);
        const std::size_t scrollback = emulated->scrollback().size();
        int new_start = emulated->cursor().row;
        emulated->feed(utf8_of(model_text(model.cursor_row())));
        new_start -= static_cast<int>(emulated->scrollback().size() - scrollback);
        int cursor_row = new_start + rows_above_cursor(size.columns);
        for (; cursor_row >= size.rows; --cursor_row, --new_start) emulated->feed(cursor_to(size.rows - 1, 0) + "\n");
        emulated->feed(cursor_to(cursor_row, size.columns < model.width() ? column % size.columns : column));
        return std::max(new_start, 0);
    }

    // Feeds the bytes as a terminal whose Backspace only ends a wait to wrap: each glyph, control
    // byte and escape sequence on its own, so that the wait is known, and a Backspace in it
    // given as a move right, which ends it where the cursor stands.
    std::string feed_ending_wraps_at_backspace(std::string_view bytes) {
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
            const int column = emulated->cursor().col;
            if (byte == '\b' && waiting_to_wrap_)
                answers += emulated->feed("\x1b[C");
            else
                answers += emulated->feed(bytes.substr(at, end - at));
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
    int pushed_by_repaints_ = 0;
    int waits_checked_ = 0;
    std::string mismatch_;
};

}  // namespace console_io::testing
