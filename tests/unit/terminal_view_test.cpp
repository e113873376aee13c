// TerminalView: its updates, fed into a terminal emulator, make the terminal show the model,
// and every row the terminal holds (its scrollback and its window down to the cursor) is a
// row the model showed, whole, in order and once, whatever the window does on a resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "emulated_terminal.hpp"
#include "host/terminal_charset.hpp"
#include "screen/screen_model.hpp"
#include "screen/terminal_view.hpp"
#include "text/cp852.hpp"

namespace {

using console_io::Cell;
using console_io::ScreenModel;
using console_io::TerminalView;
using console_io::testing::EmulatedTerminal;
using console_io::testing::OnGrowing;
using Moment = TerminalView::Moment;
using Row = std::u32string;
using Rows = std::vector<Row>;

constexpr std::uint8_t colour = 0x07;

struct WindowSize {
    int columns;
    int rows;
};

Row trimmed(Row row) {
    row.erase(row.find_last_not_of(U' ') + 1);
    return row;
}

// A row of the model as the terminal shows it, trailing blanks removed.
Row text_of(const Cell* cells, int width) {
    Row row;
    for (int c = 0; c < width; ++c) row.push_back(console_io::cp852_glyph[cells[c].byte]);
    return trimmed(row);
}

// A model, its view and the terminal the view's updates go to, started by a clear. A second
// model takes the same bytes one by one and keeps every row that scrolled off it, so that the
// test knows every row the model showed, in order.
class ViewedScreen {
    static inline const console_io::TerminalCharset utf8 = console_io::charset_for_codeset("UTF-8");

public:
    ViewedScreen(int width, int height, WindowSize window, OnGrowing growing = OnGrowing::adds_blank_rows)
        : terminal(window.columns, window.rows, growing) {
        for (ScreenModel* m : {&model, &reference}) m->reset(width, height, colour);
        view.reset(width, height, window.columns, window.rows, utf8);
        last = TerminalView::update_room(width, height);
        clear();
    }
    ViewedScreen(int width, int height) : ViewedScreen(width, height, {width, height}) {}

    // Text goes in as a run, as the console passes its buffer on.
    void put(const std::string& bytes) {
        model.put_chars(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                        view.history_room(model));
        for (char c : bytes) put_into_reference(static_cast<std::uint8_t>(c));
    }
    // One byte, as the echo of line entry goes in.
    void put_one(std::uint8_t byte) {
        model.put_char(byte);
        put_into_reference(byte);
    }
    void clear() {
        // The rows that scrolled off since the last update never reach the terminal. The rows
        // above the cursor showed their final text; the terminal may have pushed some on a
        // resize, or none.
        for (std::size_t i = sent_; i < shown.size(); ++i) shown_and_cleared.push_back(i);
        for (int r = 0; r < reference.cursor_row(); ++r) {
            shown.push_back(text_of(reference.row(r), reference.width()));
            shown_and_cleared.push_back(shown.size() - 1);
        }
        sent_ = shown.size();
        model.clear();
        reference.clear();
        exempt_below = reference.scrolls();
    }
    // One update as the console makes it; with `taken`, the terminal takes only that many of
    // its bytes and is left at the next row start. With `row_start_awaited`, a position report
    // is to tell where the cursor's row starts.
    std::string update(Moment moment = Moment::before_wait, std::optional<std::size_t> taken = std::nullopt,
                       bool row_start_awaited = false) {
        last = view.update(model, moment, row_start_awaited, std::move(last));
        std::string bytes = last.bytes();
        if (taken) {
            const std::size_t cut = last.row_start_at_or_after(*taken);
            if (cut < bytes.size()) {
                view.left_at(last, cut);
                bytes.resize(cut);
            }
        }
        terminal.feed(bytes);
        sent_ = shown.size();
        return bytes;
    }
    // One update whose bytes reach the terminal only after its window took a new size, as
    // bytes still on their way when the user resizes; the view learns of the resize after.
    void update_meeting_a_resize(WindowSize size, Moment moment) {
        last = view.update(model, moment, false, std::move(last));
        terminal.resize(size.columns, size.rows);
        terminal.feed(last.bytes());
        sent_ = shown.size();
        view_resized(size);
        exempt_below = reference.scrolls() + static_cast<std::uint64_t>(reference.cursor_row());
    }
    // One update of which the terminal takes only `taken` bytes before its window takes a new
    // size; the rest is not sent.
    void update_stopped_by_a_resize(std::size_t taken, WindowSize size, Moment moment) {
        last = view.update(model, moment, false, std::move(last));
        terminal.feed(last.bytes().substr(0, taken));
        sent_ = shown.size();
        terminal.resize(size.columns, size.rows);
        view.resize(size.columns, size.rows, last, taken);
        exempt_below = reference.scrolls() + static_cast<std::uint64_t>(reference.cursor_row());
    }
    void resize(WindowSize size) {
        terminal.resize(size.columns, size.rows);
        view_resized(size);
        // The rows above the cursor stay as the terminal has them now.
        exempt_below = reference.scrolls() + static_cast<std::uint64_t>(reference.cursor_row());
    }

    // The view learns that the window has that size, the last update taken.
    void view_resized(WindowSize size) { view.resize(size.columns, size.rows, last, last.bytes().size()); }

    // Everything the terminal holds: its scrollback, then its window down to the cursor's row.
    Rows held() const {
        Rows rows;
        for (const Row& row : terminal.scrollback()) rows.push_back(trimmed(row));
        for (int r = 0; r <= terminal.cursor().row; ++r) rows.push_back(trimmed(terminal.row(r)));
        return rows;
    }
    // Every row the model showed, in order, down to its cursor's row.
    Rows truth() const {
        Rows rows = shown;
        for (int r = 0; r <= reference.cursor_row(); ++r) rows.push_back(text_of(reference.row(r), reference.width()));
        return rows;
    }
    // The same without the rows a clear took off the screen.
    Rows truth_without_cleared() const {
        Rows rows;
        const Rows all = truth();
        for (std::size_t i = 0, c = 0; i < all.size(); ++i) {
            if (c < shown_and_cleared.size() && shown_and_cleared[c] == i) {
                ++c;
                continue;
            }
            rows.push_back(all[i]);
        }
        return rows;
    }
    // The model's rows as the terminal is to show them around the cursor.
    Rows model_rows() const {
        Rows rows;
        for (int r = 0; r <= reference.cursor_row(); ++r) rows.push_back(text_of(reference.row(r), reference.width()));
        return rows;
    }

    ScreenModel model;
    ScreenModel reference;
    TerminalView view;
    // The last update, whose room the next is made in.
    TerminalView::Update last;
    EmulatedTerminal terminal;
    // Rows that scrolled off the model or were cleared above its cursor, in order, and which
    // of them were cleared.
    Rows shown;
    std::vector<std::size_t> shown_and_cleared;
    // Rows numbered below this (in the reference) stay as the terminal has them after a resize.
    std::uint64_t exempt_below = 0;

private:
    std::size_t sent_ = 0;

    void put_into_reference(std::uint8_t byte) {
        const std::uint64_t before = reference.scrolls();
        reference.put_char(byte);
        if (reference.scrolls() != before)
            shown.push_back(text_of(reference.scrolled_row(reference.scrolls() - 1), reference.width()));
    }
};

// Every row of `part` is a row of `whole`, in the same order, each row of `whole` used once.
testing::AssertionResult rows_in_order(const Rows& part, const Rows& whole) {
    auto next = whole.begin();
    for (std::size_t i = 0; i < part.size(); ++i) {
        next = std::find(next, whole.end(), part[i]);
        if (next == whole.end())
            return testing::AssertionFailure() << "held row " << i << " of " << part.size() << " is no later row";
        ++next;
    }
    return testing::AssertionSuccess();
}

// The terminal's cursor is on the model's, its row and the rows above it (but for those the
// terminal kept through a resize) show the model's, and the rows below it are blank.
void expect_terminal_shows(const ViewedScreen& screen) {
    const ScreenModel& model = screen.reference;
    const auto cursor = screen.terminal.cursor();
    ASSERT_EQ(cursor.col, model.cursor_column());
    const Rows rows = screen.model_rows();
    for (int r = model.cursor_row(), w = cursor.row; r >= 0 && w >= 0; --r, --w) {
        if (model.scrolls() + static_cast<std::uint64_t>(r) < screen.exempt_below) break;
        ASSERT_EQ(trimmed(screen.terminal.row(w)), rows[static_cast<std::size_t>(r)])
            << "window row " << w << ", model row " << r;
    }
    for (int w = cursor.row + 1; w < screen.terminal.rows(); ++w)
        ASSERT_EQ(trimmed(screen.terminal.row(w)), Row{}) << "window row " << w << " below the cursor";
}

// Random output as the programs produce it: text with every kind of byte, line ends,
// bare control bytes, long runs, and now and then a clear.
class RandomOutput {
public:
    explicit RandomOutput(unsigned seed) : random_(seed) {}

    void one_step(ViewedScreen& screen) {
        int kind = pick(0, 99);
        if (kind < 2) {
            screen.clear();
        } else if (kind < 10) {
            int lines = pick(1, 3 * screen.model.height());
            for (int i = 0; i < lines; ++i) screen.put(line() + "\r\n");
        } else if (kind < 12) {
            // Far more rows than the history keeps.
            std::string many;
            for (int i = 0; i < ScreenModel::history_rows + pick(1, 200); ++i) many += line() + "\r\n";
            screen.put(many);
        } else if (kind < 40) {
            screen.put("\r\n");
        } else if (kind < 48) {
            static constexpr char moves[] = {7, 8, 10, 13};
            screen.put(std::string(1, moves[pick(0, 3)]));
        } else if (kind < 55) {
            screen.put_one(static_cast<std::uint8_t>(pick(32, 126)));
        } else {
            screen.put(text(pick(1, screen.model.width() + 5)));
        }
    }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    // A line that no other line equals, so that a row cannot stand in for another.
    std::string line() { return std::to_string(serial_++) + text(pick(0, 30)); }
    std::string text(int length) {
        std::string bytes;
        for (int i = 0; i < length; ++i) {
            int kind = pick(0, 12);
            int byte = kind < 6    ? pick(33, 126)
                       : kind < 8  ? pick(128, 255)
                       : kind < 9  ? pick(0, 31)
                       : kind < 10 ? 127
                                   : ' ';
            bytes.push_back(static_cast<char>(byte));
        }
        return bytes;
    }

    std::mt19937 random_;
    int serial_ = 0;
};

struct Sizes {
    int width;
    int height;
    std::vector<WindowSize> windows;  // the first at the start; the others come by resizes
    OnGrowing growing;
};

class ViewProperty : public ::testing::TestWithParam<Sizes> {};

// Whatever the output, the moments of the updates, a terminal that takes only part of an
// update and the resizes: the terminal holds only rows the model showed, in order and once;
// before a wait it shows the model; and while nothing was left out it holds every row.
TEST_P(ViewProperty, TheTerminalHoldsTrueRowsInOrderAndShowsTheModelBeforeAWait) {
    const Sizes sizes = GetParam();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ViewedScreen screen(sizes.width, sizes.height, sizes.windows.front(), sizes.growing);
        RandomOutput output(seed);
        // A clear in a taller window wipes rows that have not reached the scrollback.
        bool complete = sizes.windows.size() == 1 && sizes.windows.front().rows == sizes.height;
        std::uint64_t scrolls_at_update = 0;
        for (int batch = 0; batch < 80; ++batch) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            for (int i = output.pick(1, 6); i > 0; --i) output.one_step(screen);
            if (screen.reference.scrolls() - scrolls_at_update > ScreenModel::history_rows) complete = false;
            const int kind = output.pick(0, 9);
            const Moment moment = kind < 6 ? Moment::flowing : Moment::before_wait;
            std::optional<std::size_t> taken;
            if (kind == 9) {
                taken = static_cast<std::size_t>(output.pick(0, 2000));
                complete = false;
            }
            const std::string bytes = screen.update(moment, taken);
            scrolls_at_update = screen.reference.scrolls();
            if (moment == Moment::before_wait && !taken) expect_terminal_shows(screen);
            const Rows held = screen.held();
            const Rows truth = screen.truth();
            ASSERT_TRUE(rows_in_order(held, truth));
            if (complete && moment == Moment::before_wait) {
                ASSERT_EQ(held, screen.truth_without_cleared());
            }
            if (sizes.windows.size() > 1 && output.pick(0, 9) == 0)
                screen.resize(sizes.windows[static_cast<std::size_t>(output.pick(0, 9)) % sizes.windows.size()]);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewProperty,
    ::testing::Values(Sizes{80, 25, {{80, 25}}, OnGrowing::adds_blank_rows},
                      Sizes{10, 4, {{10, 4}}, OnGrowing::adds_blank_rows},
                      Sizes{3, 2, {{3, 2}}, OnGrowing::adds_blank_rows},
                      Sizes{10, 4, {{15, 7}}, OnGrowing::adds_blank_rows},
                      Sizes{10, 4, {{10, 2}}, OnGrowing::adds_blank_rows},
                      Sizes{10, 4, {{10, 4}, {10, 7}, {10, 2}, {14, 4}}, OnGrowing::adds_blank_rows},
                      Sizes{10, 4, {{10, 4}, {10, 7}, {10, 2}, {14, 4}}, OnGrowing::pulls_rows_back},
                      Sizes{40, 25, {{40, 25}, {40, 35}, {40, 24}, {41, 25}}, OnGrowing::pulls_rows_back}),
    [](const auto& instance) {
        const Sizes& s = instance.param;
        std::string name = std::to_string(s.width) + "x" + std::to_string(s.height);
        for (const WindowSize& w : s.windows) name += "_" + std::to_string(w.columns) + "x" + std::to_string(w.rows);
        return name + (s.growing == OnGrowing::pulls_rows_back ? "_pulling" : "");
    });

TEST(TerminalView, EveryGlyphIsShownAsItsCharacter) {
    ViewedScreen screen(16, 17);
    screen.update();
    std::vector<int> placed;
    for (int b = 0; b < 256; ++b) {
        if (b == 7 || b == 8 || b == 10 || b == 13) continue;
        screen.put_one(static_cast<std::uint8_t>(b));
        placed.push_back(b);
    }
    screen.update();
    expect_terminal_shows(screen);
    for (std::size_t k = 0; k < placed.size(); ++k)
        ASSERT_EQ(screen.terminal.shown(static_cast<int>(k / 16), static_cast<int>(k % 16)),
                  console_io::cp852_glyph[placed[k]])
            << placed[k];
}

TEST(TerminalView, ABellIsSentAsBel) {
    ViewedScreen screen(80, 25);
    screen.update();
    screen.put("\a");
    EXPECT_EQ(screen.update(), "\a");
}

// The first update after the first clear sets the state the view relies on, whatever an
// earlier program left: a terminal with auto-wrap off, the line-drawing set selected, insert
// mode on, the cursor hidden and colours set still shows the rows as text, a wrapped row wrapped.
TEST(TerminalView, TheFirstUpdateSetsTheTerminalsState) {
    ViewedScreen screen(20, 5);
    screen.terminal.feed("\x1b[?7l\x1b)0\x0e\x1b[4h\x1b[?25l\x1b[31;44mleft by another program");
    screen.put("lower case and more than a row\r\nnext");
    const std::string bytes = screen.update();
    for (const char* sequence : {"\x1b[0m", "\x1b[?7h", "\x1b(B", "\x0f", "\x1b[4l", "\x1b[?6l", "\x1b[?25h", "\x1b[r"})
        EXPECT_NE(bytes.find(sequence), std::string::npos) << "missing " << testing::PrintToString(sequence);
    expect_terminal_shows(screen);
    EXPECT_EQ(screen.terminal.row(0), U"lower case and more ");
    screen.put("\r\n");
    EXPECT_EQ(screen.update().find("\x1b[0m"), std::string::npos) << "the state is set once";
}

TEST(TerminalView, AFewScrollsAreSentAsLineFeeds) {
    ViewedScreen screen(80, 25);
    for (int r = 0; r < 25; ++r) screen.put("row " + std::to_string(r) + (r < 24 ? "\r\n" : ""));
    screen.update();
    screen.put("\r\nnew 1\r\nnew 2\r\nnew 3");
    EXPECT_EQ(screen.update(), "\r\nnew 1\r\nnew 2\r\nnew 3");
    expect_terminal_shows(screen);
    EXPECT_EQ(screen.held(), screen.truth());
}

// Rows that scroll off between two updates reach the scrollback only after they show their
// final text, also the row that was still being written at the last update.
TEST(TerminalView, ARowLeavesTheTopOnlyWithItsFinalText) {
    ViewedScreen screen(20, 3);
    screen.put("first\r\nsec");
    screen.update();
    screen.put("ond\r\nthird\r\nfourth\r\nfifth");
    screen.update();
    ASSERT_EQ(screen.terminal.scrollback().size(), 2u);
    EXPECT_EQ(screen.held(), screen.truth());
    expect_terminal_shows(screen);
}

// A row that the model continued past its last column goes on without a cursor move, on the
// screen and where it comes in at the bottom, so the terminal joins the two rows.
TEST(TerminalView, AContinuedRowGoesOnWithoutACursorMove) {
    const std::string long_line = std::string(20, 'a') + "bbb";
    for (const char* before : {"", "1\r\n2\r\n3\r\n4\r\n"}) {
        SCOPED_TRACE(before);
        ViewedScreen screen(20, 5);
        screen.put(before);
        screen.update();
        screen.put(long_line + "\r\nnext");
        std::string bytes = screen.update();
        EXPECT_NE(bytes.find(long_line), std::string::npos) << bytes;
        expect_terminal_shows(screen);
        EXPECT_EQ(screen.held(), screen.truth());
    }
}

TEST(TerminalView, BlanksBetweenWordsGoOutAsBlanks) {
    ViewedScreen screen(80, 25);
    screen.update();
    screen.put("a b  c\r\n" + std::string("x") + std::string(30, ' ') + "y");
    std::string bytes = screen.update();
    EXPECT_NE(bytes.find("a b  c\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("x\x1b[30Cy"), std::string::npos) << bytes;
}

// Rows that come in below the last are sent as their text: every glyph as its character, a
// blank alone or in a run of two or three as blanks, a longer run as a cursor move, nothing
// for the blanks after the last character. Rows of every length and with blanks, other
// glyphs and the end of the text at every place around the groups of cells the view takes
// at once.
TEST(TerminalView, RowsComeInAsTheirTextWithLongRunsOfBlanksAsMoves) {
    const auto utf8_of = [](std::uint8_t byte) {
        switch (byte) {
            case 0xA0:
                return std::string("\xc3\xa1");  // á
            case 0x01:
                return std::string("\xe2\x98\xba");  // ☺
            default:
                return std::string(1, static_cast<char>(byte));
        }
    };
    const auto sent_for = [&](std::string row) {
        row.erase(row.find_last_not_of(' ') + 1);
        std::string bytes;
        for (std::size_t c = 0; c < row.size();) {
            std::size_t run = 1;
            if (row[c] == ' ')
                while (c + run < row.size() && row[c + run] == ' ') ++run;
            if (run >= 4)
                bytes += "\x1b[" + std::to_string(run) + "C";
            else
                for (std::size_t k = 0; k < run; ++k) bytes += utf8_of(static_cast<std::uint8_t>(row[c + k]));
            c += run;
        }
        return bytes;
    };
    std::vector<std::string> rows;
    // Up to a column short of the row's end: a full row goes on into the next.
    for (int length = 1; length < 80; ++length) rows.push_back(std::string(static_cast<std::size_t>(length), 'x'));
    for (int at = 0; at < 36; ++at) {
        for (int blanks = 1; blanks <= 6; ++blanks) {
            std::string row(56, 'y');
            row.replace(static_cast<std::size_t>(at + 1), static_cast<std::size_t>(blanks), std::string(blanks, ' '));
            rows.push_back(row);
            rows.push_back(row.substr(0, static_cast<std::size_t>(at + 1 + blanks)) + "z");
        }
        for (const char other : {'\xA0', '\x01'}) {
            std::string row(50, 'w');
            row[static_cast<std::size_t>(at)] = other;
            rows.push_back(row);
        }
    }
    rows.push_back(std::string(78, 'v') + " ");
    rows.push_back(std::string(71, 'u') + "       t");
    ViewedScreen screen(80, 25);
    screen.update();
    std::string written = "first\r\n";
    for (const std::string& row : rows) written += row + "\r\n";
    screen.put(written + "end");
    const std::string bytes = screen.update();
    std::size_t from = 0;
    for (const std::string& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row));
        const std::size_t found = bytes.find("\r\n" + sent_for(row) + "\r\n", from);
        ASSERT_NE(found, std::string::npos);
        from = found + 2;
    }
    expect_terminal_shows(screen);
}

TEST(TerminalView, ClearingAnEmptyScreenSendsOnlyTheStateAndTheClear) {
    ViewedScreen screen(80, 25);
    std::string bytes = screen.update();
    EXPECT_LT(bytes.size(), 48u);
    expect_terminal_shows(screen);
}

TEST(TerminalView, AnUnchangedModelSendsNothing) {
    ViewedScreen screen(80, 25);
    screen.put("text\r\nmore");
    screen.update();
    EXPECT_EQ(screen.update(), "");
}

// A listing in numbered lines of about the width of the screen.
std::string listing(int first, int count) {
    std::string bytes;
    for (int i = first; i < first + count; ++i)
        bytes += "line " + std::to_string(i) + ", " + std::string(40, '1') + "\r\n";
    return bytes;
}

// Up to the history's rows between two updates, all of them reach the scrollback; beyond,
// the updates while output flows show only the screen, and the update before the next wait
// sends the newest rows that scrolled off, next to the screen.
TEST(TerminalView, AfterMoreRowsThanTheHistoryTheUpdateBeforeAWaitSendsTheNewest) {
    constexpr int history = ScreenModel::history_rows;
    // With the prompt's row, history + 23 lines scroll exactly the history's rows off the
    // 25 rows, history + 24 one more.
    for (int lines : {history, history + 23, history + 24, history + 25, 3 * history}) {
        for (int flowing_updates : {0, 2}) {
            SCOPED_TRACE(std::to_string(lines) + " lines, " + std::to_string(flowing_updates) + " updates between");
            ViewedScreen screen(80, 25);
            screen.put("prompt: 14\r\n");
            screen.update();
            const int piece = lines / (flowing_updates + 1);
            for (int u = 0; u < flowing_updates; ++u) {
                screen.put(listing(u * piece, piece));
                screen.update(Moment::flowing);
            }
            screen.put(listing(flowing_updates * piece, lines - flowing_updates * piece));
            screen.update();
            expect_terminal_shows(screen);
            const Rows held = screen.held();
            const Rows truth = screen.truth();
            ASSERT_TRUE(rows_in_order(held, truth));
            // The prompt row reached the scrollback first, whole.
            EXPECT_EQ(held.front(), U"prompt: 14");
            const std::size_t newest = std::min<std::size_t>(truth.size(), history + 25);
            EXPECT_TRUE(std::equal(held.end() - static_cast<std::ptrdiff_t>(newest), held.end(),
                                   truth.end() - static_cast<std::ptrdiff_t>(newest)));
            if (lines <= history + 23 && flowing_updates == 0) {
                EXPECT_EQ(held, truth);
            }
        }
    }
}

// The window grows and shrinks back at a wait, with a terminal that pulls its scrollback rows
// back in and with one that adds blank rows: nothing above the cursor's row is painted, so the
// terminal holds every row once, in order.
TEST(TerminalView, AResizeNeverPaintsOverWhatTheTerminalHolds) {
    for (OnGrowing growing : {OnGrowing::pulls_rows_back, OnGrowing::adds_blank_rows}) {
        SCOPED_TRACE(growing == OnGrowing::pulls_rows_back ? "pulling" : "adding blank rows");
        ViewedScreen screen(20, 5, {20, 5}, growing);
        screen.put(listing(0, 12) + "closing");
        screen.update();
        ASSERT_EQ(screen.held(), screen.truth());
        for (WindowSize size :
             {WindowSize{20, 8}, WindowSize{20, 5}, WindowSize{20, 3}, WindowSize{20, 9}, WindowSize{20, 5}}) {
            SCOPED_TRACE(std::to_string(size.rows) + " rows");
            screen.resize(size);
            screen.update();
            EXPECT_EQ(screen.held(), screen.truth());
            EXPECT_EQ(screen.terminal.cursor().col, 7);
        }
        screen.put("\r\nafter");
        screen.update();
        EXPECT_EQ(screen.held(), screen.truth());
    }
}

// While output flows with rows left out, the screen's rows are painted again in place; bytes
// made for the old size that reach the terminal after a shrink move up only to the window's
// top and paint there the rows meant for the rows above it: each is still a whole, true row,
// and the terminal holds the rows in order.
TEST(TerminalView, AnUpdateThatMeetsAShrinkOnItsWayLeavesTrueRows) {
    for (OnGrowing growing : {OnGrowing::pulls_rows_back, OnGrowing::adds_blank_rows}) {
        SCOPED_TRACE(growing == OnGrowing::pulls_rows_back ? "pulling" : "adding blank rows");
        ViewedScreen screen(40, 10, {40, 10}, growing);
        screen.update();
        int next = 0;
        const auto flow = [&](int lines) {
            screen.put(listing(next, lines));
            next += lines;
        };
        flow(ScreenModel::history_rows + 50);
        screen.update(Moment::flowing);
        flow(ScreenModel::history_rows + 50);
        screen.update_meeting_a_resize({40, 4}, Moment::flowing);
        flow(ScreenModel::history_rows + 50);
        screen.update(Moment::flowing);
        flow(5);
        screen.update();
        EXPECT_TRUE(rows_in_order(screen.held(), screen.truth()));
        expect_terminal_shows(screen);
    }
}

// After a resize the rows above the cursor stay as the terminal shows them, even wiped; the
// cursor's row and the rows below it are painted.
TEST(TerminalView, AfterAResizeOnlyTheCursorsRowAndBelowArePainted) {
    ViewedScreen screen(20, 5);
    screen.put("one\r\ntwo\r\nthree\r\nfour");
    screen.update();
    // The rows above the cursor wiped, the cursor left where it is.
    screen.terminal.feed("\x1b"
                         "7\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K\x1b[3;1H\x1b[2K\x1b"
                         "8");
    screen.resize({20, 7});
    screen.update();
    EXPECT_EQ(trimmed(screen.terminal.row(3)), U"four");
    for (int r = 0; r < 3; ++r) EXPECT_EQ(trimmed(screen.terminal.row(r)), Row{}) << r;
    EXPECT_EQ(screen.terminal.cursor().col, 4);
}

// After a change of width, a row that took two window rows starts one window row above the
// cursor where the terminal kept its rows, and on the cursor's where it rewrapped the row at
// the wider width; the view paints nothing until the position report's column tells which,
// then the row once, from its start.
TEST(TerminalView, AfterAChangeOfWidthTheReportTellsWhereAWrappedRowStarts) {
    const std::string entry = "N: " + std::string(67, '7');
    const Row shown_entry(entry.begin(), entry.end());
    for (bool rewraps : {false, true}) {
        SCOPED_TRACE(rewraps ? "a terminal that rewraps" : "a terminal that keeps its rows");
        ViewedScreen screen(80, 5, {60, 5});
        screen.put("above\r\n" + entry);
        screen.update();
        ASSERT_EQ(screen.terminal.cursor().row, 2);
        ASSERT_EQ(screen.terminal.cursor().col, 10);
        screen.terminal.resize(80, 5);
        if (rewraps) {
            // What a rewrapping terminal shows: the row joined again, the cursor after it.
            screen.terminal.feed("\x1b[2;1H\x1b[J" + entry);
        }
        screen.view_resized({80, 5});
        EXPECT_TRUE(screen.view.row_start_unsure());
        EXPECT_EQ(screen.update(Moment::before_wait, std::nullopt, true), "");
        const int column = rewraps ? 71 : 11;
        EXPECT_EQ(column, rewraps ? screen.view.reported_column_if_rewrapped() : screen.view.reported_column());
        screen.view.cursor_reported(screen.terminal.cursor().row + 1, column);
        EXPECT_FALSE(screen.view.row_start_unsure());
        screen.update();
        EXPECT_EQ(trimmed(screen.terminal.row(0)), U"above");
        EXPECT_EQ(trimmed(screen.terminal.row(1)), shown_entry);
        EXPECT_EQ(trimmed(screen.terminal.row(2)), Row{});
        EXPECT_EQ(screen.terminal.cursor().row, 1);
        EXPECT_EQ(screen.terminal.cursor().col, 70);
    }
}

// In a narrower window a row wider than the window reaches the scrollback wrapped, never cut.
TEST(TerminalView, InANarrowerWindowRowsAreWrappedNotCut) {
    ViewedScreen screen(20, 4, {20, 4});
    screen.resize({12, 4});
    screen.update();
    screen.put("abcdefghijklmnopq\r\nshort\r\n0123456789ABCDEFGH\r\nend");
    screen.update();
    Rows held;
    for (const Row& row : screen.terminal.scrollback()) held.push_back(trimmed(row));
    for (int r = 0; r <= screen.terminal.cursor().row; ++r) held.push_back(trimmed(screen.terminal.row(r)));
    EXPECT_TRUE(std::find(held.begin(), held.end(), U"abcdefghijkl") != held.end());
    const auto wrapped = std::find(held.begin(), held.end(), U"abcdefghijkl");
    ASSERT_NE(wrapped, held.end());
    EXPECT_EQ(*(wrapped + 1), U"mnopq");
    EXPECT_EQ(*(wrapped + 2), U"short");
    EXPECT_EQ(*(wrapped + 3), U"0123456789AB");
    EXPECT_EQ(*(wrapped + 4), U"CDEFGH");
    EXPECT_EQ(held.back(), U"end");
    EXPECT_EQ(screen.terminal.cursor().col, 3);
}

// Rows of a listing with no blanks, of 5 to 19 cells but never 10: in a window of 10 columns
// each takes one window row or two, the first of them full.
std::string unbroken_listing(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        std::string row = "r" + std::to_string(i) + "-";
        const std::size_t length = 5 + static_cast<std::size_t>(i * 7 % 15);
        row.resize(std::max(row.size(), length == 10 ? 11 : length), 'x');
        bytes += row + "\r\n";
    }
    return bytes;
}

// What the terminal holds from its scrollback's row `from` on, down to its cursor's row, as a
// wrapping terminal shows it: each window row that fills the width joined with the next. The
// first window rows, as far as they are the terminal's own rows of `cut`, are left out.
Rows joined_rows(const ViewedScreen& screen, std::size_t from, int columns, const Rows& cut) {
    Rows pieces;
    const Rows& scrollback = screen.terminal.scrollback();
    for (std::size_t i = from; i < scrollback.size(); ++i) pieces.push_back(trimmed(scrollback[i]));
    for (int r = 0; r <= screen.terminal.cursor().row; ++r) pieces.push_back(trimmed(screen.terminal.row(r)));
    auto piece = pieces.begin();
    for (const Row& row : cut)
        if (piece != pieces.end() && *piece == row) ++piece;
    Rows rows;
    bool continued = false;
    for (; piece != pieces.end(); ++piece) {
        if (continued)
            rows.back() += *piece;
        else
            rows.push_back(*piece);
        continued = static_cast<int>(piece->size()) == columns;
    }
    return rows;
}

// A listing too fast for the history, whose screen's rows are painted again in place, meets
// a narrowing: after the view learns of it, or on the way, its last update made for the old
// width. Every row that reaches the scrollback from then on, and every row the window holds,
// is whole (wrapped at the new width) and true, in order; the terminal's own rows cut at the
// narrowing may stay. The rows in place are long enough to wrap in the narrower window, the
// cursor's row too, since the listing is taken in at any byte.
TEST(TerminalView, RowsListedAroundANarrowingStayWhole) {
    const std::string listing = unbroken_listing(12 * (ScreenModel::history_rows + 50));
    const std::size_t piece = listing.size() / 12;
    for (bool on_its_way : {false, true}) {
        SCOPED_TRACE(on_its_way ? "an update met by the narrowing" : "the narrowing before the update");
        ViewedScreen screen(20, 5);
        screen.update();
        std::size_t next = 0;
        const auto flow = [&](std::size_t bytes) {
            screen.put(listing.substr(next, bytes));
            next += bytes;
        };
        for (int u = 0; u < 3; ++u) {
            flow(piece + 7);
            screen.update(Moment::flowing);
        }
        flow(piece + 3);
        if (on_its_way) {
            screen.update_meeting_a_resize({10, 5}, Moment::flowing);
        } else {
            screen.update(Moment::flowing);
            screen.resize({10, 5});
        }
        const std::size_t pushed = screen.terminal.scrollback().size();
        Rows cut;
        for (int r = 0; r < screen.terminal.cursor().row; ++r) cut.push_back(trimmed(screen.terminal.row(r)));
        for (int u = 0; u < 6; ++u) {
            flow(piece + 5 + static_cast<std::size_t>(u));
            screen.update(Moment::flowing);
        }
        flow(37);
        screen.update();
        // The terminal's own rows, cut at the narrowing, may stay where they are.
        const Rows held = joined_rows(screen, pushed, 10, cut);
        EXPECT_TRUE(rows_in_order(held, screen.truth()));
    }
}

// After a narrowing while output flows no report comes to tell where the cursor's row, now
// wider than the window, starts. It is painted whole from the farther start, so that no part of
// it is left above the painting, to reach the scrollback cut or run into the row after it; a
// terminal that kept its rows loses the row above it instead.
TEST(TerminalView, WithNoReportAWrappedCursorsRowIsPaintedFromItsFartherStart) {
    const std::string entry = "N: " + std::string(47, '7');
    const Row shown_entry(entry.begin(), entry.end());
    for (bool rewraps : {false, true}) {
        SCOPED_TRACE(rewraps ? "a terminal that rewraps" : "a terminal that keeps its rows");
        ViewedScreen screen(80, 5);
        screen.put("first\r\nabove\r\n" + entry);
        screen.update(Moment::flowing);
        screen.terminal.resize(40, 5);
        // What a rewrapping terminal shows: the row on two window rows, the cursor after it.
        if (rewraps) screen.terminal.feed("\r" + entry);
        screen.view_resized({40, 5});
        // No report is awaited: the next update settles the row start.
        ASSERT_TRUE(screen.view.row_start_unsure());
        screen.put("\r\nnext");
        screen.update();
        const Rows expected =
            rewraps ? Rows{U"first", U"above", shown_entry, U"next"} : Rows{U"first", shown_entry, U"next"};
        EXPECT_EQ(joined_rows(screen, 0, 40, {}), expected);
    }
}

// The window narrowed, then widened again before the terminal took a row of the update made
// for the narrower width: the cursor's row still shows what the narrowing made of it, and with
// no report it is painted from the start that gives, not from the one the update would have
// left, so that no row above it is painted over.
TEST(TerminalView, ASecondResizeBeforeTheTerminalTookARowPaintsFromWhereTheFirstLeftIt) {
    const std::string entry = "N: " + std::string(67, '7');
    const Row shown_entry(entry.begin(), entry.end());
    for (std::size_t taken : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(std::to_string(taken) + " bytes taken");
        ViewedScreen screen(80, 5);
        screen.put("first\r\nabove\r\n" + entry);
        screen.update(Moment::flowing);
        screen.resize({40, 5});
        ASSERT_TRUE(screen.view.row_start_unsure());
        screen.update_stopped_by_a_resize(taken, {80, 5}, Moment::flowing);
        screen.put("\r\nnext");
        screen.update();
        EXPECT_EQ(screen.held(), (Rows{U"first", U"above", shown_entry, U"next"}));
    }
}

// A terminal left in the middle of an update: the rows it took are whole and true, and the
// next update shows the newest rows instead of the rest.
TEST(TerminalView, AnUpdateCutShortLeavesWholeRowsAndTheNextShowsTheNewest) {
    ViewedScreen screen(40, 5);
    screen.update();
    screen.put(listing(0, 300));
    const std::string part = screen.update(Moment::before_wait, 2000);
    EXPECT_LT(part.size(), 2200u);
    const std::string rest = screen.update();
    EXPECT_LT(rest.size(), 5 * 60u);
    expect_terminal_shows(screen);
    EXPECT_TRUE(rows_in_order(screen.held(), screen.truth()));
}

// A return from a stop paints the model's rows from the window's top over what the shell wrote,
// erases the rest of the window, in a window of the model's size and in a taller one, and
// pushes nothing into the scrollback.
TEST(TerminalView, ARepaintWholeShowsTheModelFromTheTop) {
    for (int window_rows : {5, 8}) {
        SCOPED_TRACE(std::to_string(window_rows) + " window rows");
        ViewedScreen screen(20, 5, {20, window_rows});
        screen.put("keep this\r\nand this");
        screen.update();
        screen.terminal.feed("\r\n[1]+ Stopped\r\n$ fg\r\n");
        const Rows scrollback = screen.terminal.scrollback();
        screen.view.window_overwritten();
        screen.update();
        EXPECT_EQ(trimmed(screen.terminal.row(0)), U"keep this");
        EXPECT_EQ(trimmed(screen.terminal.row(1)), U"and this");
        for (int r = 2; r < window_rows; ++r) EXPECT_EQ(trimmed(screen.terminal.row(r)), Row{}) << r;
        EXPECT_EQ(screen.terminal.cursor().row, 1);
        EXPECT_EQ(screen.terminal.cursor().col, 8);
        EXPECT_EQ(screen.terminal.scrollback(), scrollback);
    }
}

// The view knows where its cursor stands in the window from the clear on, loses it with a
// resize, and learns it again from a position report or from line feeds enough to reach the
// window's bottom row.
TEST(TerminalView, ItsPlacementComesFromAReportOrFromLineFeeds) {
    ViewedScreen screen(20, 5);
    screen.put("ab");
    screen.update();
    EXPECT_TRUE(screen.view.placement_known());
    EXPECT_EQ(screen.view.reported_column(), 3);
    screen.resize({20, 8});
    EXPECT_FALSE(screen.view.placement_known());
    screen.view.cursor_reported(4, 3);
    EXPECT_TRUE(screen.view.placement_known());
    screen.resize({20, 6});
    screen.update();
    screen.put("\r\n1\r\n2\r\n3\r\n4");
    screen.update();
    EXPECT_FALSE(screen.view.placement_known());
    screen.put("\r\n5");
    screen.update();
    EXPECT_TRUE(screen.view.placement_known());
}

}  // namespace
