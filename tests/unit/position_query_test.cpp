// The cursor position query of line entry: asked only when the view does not know where its
// rows stand and nothing is typed ahead, one at a time; the answer taken out of the input only
// while it is outstanding and only when it fits; a terminal that stays silent asked no more.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/number_reading.hpp"
#include "channels/text_channel.hpp"
#include "console/console.hpp"
#include "console/console_events.hpp"
#include "console/output_sender.hpp"
#include "emulated_terminal.hpp"
#include "host/signal_flags.hpp"
#include "keyboard/position_query.hpp"
#include "keyboard/type_ahead.hpp"
#include "scripted_terminal.hpp"
#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using console_io::console_in;
using console_io::console_out;
using console_io::testing::ScriptedConsole;

constexpr char query[] = "\x1b[6n";

// An ASCII text as a terminal row of that many cells, blanks after it.
std::u32string utf32(const std::string& text, std::size_t cells = 0) {
    std::u32string row(text.begin(), text.end());
    if (row.size() < cells) row.resize(cells, U' ');
    return row;
}

class PositionQuery : public ScriptedConsole {
protected:
    void SetUp() override {
        ScriptedConsole::SetUp();
        console_io::write_text(console_out, console_io::cp852("N: "));
        console_io::end_write(console_out);
        // The terminal shows the clear and the prompt.
        console_io::detail::update_view();
    }
    // The window changes its size, as a signal announces it.
    void resize(int columns, int rows) {
        terminal.set_window_size(columns, rows);
        console_io::detail::resized = 1;
        console_io::detail::host_event_pending = 1;
    }
    // A fresh console on a fresh terminal, its window resized since the prompt was shown:
    // the next entry asks where its row stands.
    void start_again_on_a_resized_window() {
        TearDown();
        terminal = console_io::testing::ScriptedTerminal{};
        SetUp();
        resize(80, 30);
        terminal.interrupt();
    }
    // One entry of a number, then the rest of its line skipped.
    int enter_number() {
        const int value = console_io::read_int(console_in);
        console_io::skip_line(console_in);
        return value;
    }
    // The next entry, of 5, asks nothing more: the view knows where its row starts.
    void expect_next_entry_asks_nothing(int queries_before) {
        terminal.interrupt();
        terminal.type("5\r");
        EXPECT_EQ(enter_number(), 5);
        EXPECT_EQ(queries_sent(), queries_before);
    }
    int queries_sent() const {
        int count = 0;
        for (std::size_t at = terminal.output().find(query); at != std::string::npos;
             at = terminal.output().find(query, at + 1))
            ++count;
        return count;
    }
};

// Nothing is asked while the view knows where its rows stand.
TEST_F(PositionQuery, NothingIsAskedWhileThePlacementIsKnown) {
    terminal.interrupt();
    terminal.type("12\r");
    EXPECT_EQ(enter_number(), 12);
    EXPECT_EQ(queries_sent(), 0);
}

// After a resize the entry asks once; the answer, with the column where the cursor stands
// (after "N: ", the fourth), is taken out of the input and the view knows its placement again.
TEST_F(PositionQuery, AnAnswerThatFitsIsTakenOutOfTheInput) {
    resize(80, 30);
    terminal.interrupt();
    terminal.type("\x1b[7;4R12\r");
    const auto started = terminal.now();
    EXPECT_EQ(enter_number(), 12);
    EXPECT_EQ(queries_sent(), 1);
    EXPECT_EQ(terminal.bytes_left(), 0u);
    // The entry ended with the answer, not at the query's time limit.
    EXPECT_LT(terminal.now() - started, 500ms);
    // Known again: the next entry asks nothing.
    expect_next_entry_asks_nothing(1);
}

// Bytes like an answer that do not fit are keys: another column (Shift+F3 is ESC [ 1 ; 2 R),
// a row outside the window, or no query outstanding. Line entry ignores them as extended keys,
// and the real answer coming after is still taken.
TEST_F(PositionQuery, AnswersThatDoNotFitAreKeys) {
    struct Case {
        const char* name;
        const char* before;
    };
    const Case cases[] = {
        {"Shift+F3", "\x1b[1;2R"},
        {"a row beyond the window", "\x1b[99;4R"},
        {"another column", "\x1b[7;5R"},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.advance(100ms);
        resize(80, 30 + asked);
        terminal.interrupt();
        terminal.type(std::string(c.before) + "1\x1b[9;4R2\r");
        EXPECT_EQ(enter_number(), 12);
        EXPECT_EQ(queries_sent(), ++asked);
        EXPECT_EQ(terminal.bytes_left(), 0u);
        // The answer's bytes were taken; the key's bytes were decoded: nothing of them was echoed.
        EXPECT_EQ(screen_row(asked - 1), "N: 12");
        console_io::write_text(console_out, console_io::cp852("N: "));
        console_io::end_write(console_out);
    }
}

// An entry that sent a query does not end before the answer: keys typed after Enter wait in
// the type-ahead, in order, and the answer, when it comes, is taken.
TEST_F(PositionQuery, TheEntryWaitsForALateAnswer) {
    resize(80, 30);
    terminal.interrupt();
    terminal.type("3\r");
    terminal.interrupt();
    terminal.type("x\x1b[7;4R");
    EXPECT_EQ(enter_number(), 3);
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_TRUE(console_io::key_waiting());
    EXPECT_EQ(take_typed_byte(), (console_io::detail::TypedByte{'x', false}));
    EXPECT_FALSE(console_io::key_waiting());
}

// A terminal that leaves the query unanswered: the entry ends a second after it was asked,
// and nothing more is asked in the run, whatever the resizes.
TEST_F(PositionQuery, ASilentTerminalIsAskedOnceAndTheEntryEndsAfterASecond) {
    resize(80, 30);
    terminal.interrupt();
    terminal.type("4\r");
    const auto asked_at = terminal.now();
    EXPECT_EQ(enter_number(), 4);
    EXPECT_GE(terminal.now() - asked_at, 1s);
    EXPECT_LT(terminal.now() - asked_at, 1100ms);
    resize(80, 28);
    expect_next_entry_asks_nothing(1);
}

// A change of width while the entry takes two window rows of the new width, on a terminal
// that never answers: the view holds the entry's row back while the answer may still tell
// where the row starts, and paints it once the query is given up, a second after it went out,
// without waiting for a key.
TEST_F(PositionQuery, ASilentTerminalGetsTheEntryPaintedASecondAfterAWidthChange) {
    const std::string entry(70, '7');
    terminal.type(entry);
    terminal.interrupt_with_resize(60, 25);
    terminal.interrupt_after(3s);
    terminal.type("\r");
    const auto started = terminal.now();
    EXPECT_EQ(enter_number(), 0);
    // What the terminal shows two seconds in: what it took before the query at the old width,
    // then the rest at the new one.
    const std::string by_then = terminal.output_by(started + 2s);
    const std::size_t query_at = by_then.find(query);
    ASSERT_NE(query_at, std::string::npos);
    const std::size_t query_end = query_at + std::string_view(query).size();
    console_io::testing::EmulatedTerminal shown(80, 25);
    shown.feed(by_then.substr(0, query_end));
    shown.resize(60, 25);
    shown.feed(by_then.substr(query_end));
    const std::string row_text = "N: " + entry;
    EXPECT_TRUE(shown.row(0) == utf32(row_text.substr(0, 60)));
    EXPECT_TRUE(shown.row(1) == utf32(row_text.substr(60), 60));
    EXPECT_EQ(shown.cursor().row, 1);
    EXPECT_EQ(shown.cursor().col, 13);
}

// An answer to a query sent before the last resize is taken, but places nothing: the next
// entry asks again.
TEST_F(PositionQuery, AnAnswerFromBeforeAResizePlacesNothing) {
    resize(80, 30);
    terminal.interrupt();
    terminal.type("6");
    terminal.interrupt_with_resize(80, 32);
    terminal.type("\x1b[7;4R\r");
    EXPECT_EQ(enter_number(), 6);
    EXPECT_EQ(terminal.bytes_left(), 0u);
    terminal.advance(100ms);
    terminal.interrupt();
    // The cursor is in the first column of the next row now.
    terminal.type("\x1b[8;1R7\r");
    EXPECT_EQ(enter_number(), 7);
    EXPECT_EQ(queries_sent(), 2);
}

// Esc, then a key some time later while the query is outstanding: the wait for the rest of
// the Esc is the one wait of 50 ms, whatever the query, so the Esc is the Esc (it clears the
// entry) and the key is a key of its own; at a prompt, and in the wait after Enter, where the
// keys move into the program's own type-ahead and keep what their timing made of them.
TEST_F(PositionQuery, AnEscAndAKeyLaterAreTwoKeysWhileTheQueryIsOutstanding) {
    struct Case {
        const char* name;
        std::chrono::milliseconds later;
        bool after_enter;
    };
    const Case cases[] = {
        {"55 ms later at the prompt", 55ms, false},
        {"70 ms later at the prompt", 70ms, false},
        {"95 ms later at the prompt", 95ms, false},
        {"70 ms later in the wait after Enter", 70ms, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.advance(100ms);
        resize(80, 30 + row);
        terminal.interrupt();
        terminal.type(c.after_enter ? "3\r\x1b" : "1\x1b");
        terminal.interrupt_after(c.later);
        terminal.type("2\r\x1b[" + std::to_string(row + 7) + ";4R");
        if (c.after_enter) {
            EXPECT_EQ(enter_number(), 3);
            ++row;
            console_io::write_text(console_out, console_io::cp852("N: "));
            console_io::end_write(console_out);
        }
        EXPECT_EQ(enter_number(), 2);
        EXPECT_EQ(terminal.bytes_left(), 0u);
        EXPECT_EQ(screen_row(row), "N: 2");
        ++row;
        console_io::write_text(console_out, console_io::cp852("N: "));
        console_io::end_write(console_out);
    }
}

// An Esc typed just before the terminal's answer (ESC, then ESC [ row ; column R): the Esc is
// the Esc, clearing the entry, and the answer is taken out, not shown as text. In the wait
// after Enter the Esc stays in the type-ahead for the next entry, where it clears what was
// typed before it.
TEST_F(PositionQuery, AnEscJustBeforeTheAnswerIsTheEsc) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> answer_later;
        bool after_enter;
        const char* before_esc;
    };
    const Case cases[] = {
        {"at once behind the Esc", std::nullopt, false, "1"},
        {"30 ms behind the Esc", 30ms, false, "1"},
        {"in the wait after Enter", std::nullopt, true, "3\r"},
        {"in the wait after Enter, behind a key", std::nullopt, true, "3\r9"},
    };
    int row = 0;
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.advance(100ms);
        resize(80, 30 + row);
        terminal.interrupt();
        terminal.type(std::string(c.before_esc) + "\x1b");
        if (c.answer_later) terminal.interrupt_after(*c.answer_later);
        terminal.type("\x1b[" + std::to_string(row + 7) + ";4R2\r");
        if (c.after_enter) {
            EXPECT_EQ(enter_number(), 3);
            ++row;
            console_io::write_text(console_out, console_io::cp852("N: "));
            console_io::end_write(console_out);
        }
        EXPECT_EQ(enter_number(), 2);
        EXPECT_EQ(terminal.bytes_left(), 0u);
        EXPECT_EQ(screen_row(row), "N: 2");
        ++row;
        console_io::write_text(console_out, console_io::cp852("N: "));
        console_io::end_write(console_out);
        // Taken as the answer: the next entry asks nothing.
        EXPECT_EQ(queries_sent(), ++asked);
    }
}

// A paste while the answer is awaited after Enter, longer than the program's own type-ahead:
// the wait stops reading when that is full and the rest waits in the terminal's queue, so no
// key is lost; the answer behind them is taken where it comes.
TEST_F(PositionQuery, APasteLongerThanTheOwnTypeAheadLosesNoKey) {
    std::string ups;
    for (int i = 0; i < 1365; ++i) ups += "\x1b[A";
    resize(80, 30);
    terminal.interrupt();
    terminal.type("5\r" + ups + "7\r\x1b[7;4R");
    EXPECT_EQ(enter_number(), 5);
    EXPECT_EQ(enter_number(), 7);
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_EQ(queries_sent(), 1);
}

// Bytes that make no answer (a sequence cut short by the answer's ESC or by Enter), read
// while the query is outstanding, keep their place among the keys: the answer behind them is
// still found and taken at once, the byte that cut them is the next key, and a sequence cut
// short takes no key typed after the answer, also where the keys wait in the own type-ahead
// after Enter.
TEST_F(PositionQuery, BytesThatMakeNoAnswerKeepTheirPlace) {
    struct Case {
        const char* name;
        // Typed while the query is outstanding; @ stands for the answer.
        std::string keys;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {"a CSI cut short by the answer, at the prompt", "1\x1b[1@2\r", {12}},
        {"a CSI cut short by the answer, after Enter", "3\r\x1b[1@2\r", {3, 2}},
        {"an SS3 cut short by the answer, after Enter", "3\r\x1bO@2\r", {3, 2}},
        {"two Esc just before the answer, after Enter", "3\r\x1b\x1b@2\r", {3, 2}},
        {"a UTF-8 character cut short by the answer, after Enter", "3\r\xc3@2\r", {3, 2}},
        {"a CSI cut short by Enter, after Enter", "3\r1\x1b[1\r2\r@", {3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_again_on_a_resized_window();
        std::string keys = c.keys;
        keys.replace(keys.find('@'), 1, "\x1b[1;4R");
        terminal.type(keys);
        const auto started = terminal.now();
        int row = 0;
        try {
            for (int number : c.numbers) {
                EXPECT_EQ(enter_number(), number);
                EXPECT_EQ(screen_row(row++), "N: " + std::to_string(number));
                console_io::write_text(console_out, console_io::cp852("N: "));
                console_io::end_write(console_out);
            }
        } catch (const console_io::testing::ScriptExhausted&) {
            ADD_FAILURE() << "an entry waits for keys typed before it, taken by the keys before them";
            continue;
        }
        EXPECT_EQ(terminal.bytes_left(), 0u);
        // Taken when it came: no entry waited for it until its time ran out, and the view
        // knows its placement again, so the next entry asks nothing.
        EXPECT_LT(terminal.now() - started, 500ms);
        expect_next_entry_asks_nothing(1);
    }
}

// The closing wait with the query unanswered (given up after its second, less than five
// seconds ago): it reads what arrives and takes the answer out, going on; any other keystroke
// is the closing key, also one taken while the entry awaited the answer, and an answer still
// to come after it is taken out too. No answer is left for the shell, and none ends the wait.
TEST_F(PositionQuery, TheClosingWaitTakesOutAnAnswerStillToCome) {
    const std::string answer = "\x1b[7;4R";
    struct Case {
        const char* name;
        std::function<void(console_io::testing::ScriptedTerminal&)> after_enter;
        std::size_t left_for_the_shell;
    };
    const Case cases[] = {
        {"the closing key, then the answer",
         [&](auto& t) {
             t.pause();
             t.type("q");
             t.interrupt_after(500ms);
             t.type(answer);
         },
         0},
        {"the closing key taken while the entry awaited the answer",
         [&](auto& t) {
             t.type("q");
             t.pause();
             t.interrupt_after(500ms);
             t.type(answer);
         },
         0},
        {"the answer, then a key for the shell",
         [&](auto& t) {
             t.pause();
             t.type(answer);
             t.interrupt_after(100ms);
             t.type("q");
         },
         1},
        {"an Esc just before the answer",
         [&](auto& t) {
             t.pause();
             t.type("\x1b" + answer);
         },
         0},
        {"Shift+F3 (a report of another column), then the answer",
         [&](auto& t) {
             t.pause();
             t.type("\x1b[1;2R");
             t.interrupt_after(100ms);
             t.type(answer);
         },
         0},
        {"the answer behind more keys than the own type-ahead holds",
         [&](auto& t) { t.type(std::string(console_io::detail::own_type_ahead_capacity + 10, 'k') + answer); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_again_on_a_resized_window();
        terminal.type("4\r");
        c.after_enter(terminal);
        EXPECT_EQ(enter_number(), 4);
        console_io::wait_for_key();
        EXPECT_EQ(terminal.bytes_left(), c.left_for_the_shell);
        if (c.left_for_the_shell > 0) {
            EXPECT_EQ(take_typed_byte(), (console_io::detail::TypedByte{'q', false}));
        }
    }
}

// A terminal that never answers: the closing key ends the wait, and the answer is looked for
// until five seconds after the query was given up. Later than that the closing wait reads
// nothing, and the key stays for the shell.
TEST_F(PositionQuery, TheClosingWaitLooksForTheAnswerFiveSecondsAfterGivingUp) {
    resize(80, 30);
    terminal.interrupt();
    terminal.type("4\r");
    const auto asked_at = terminal.now();
    EXPECT_EQ(enter_number(), 4);
    terminal.type("q");
    console_io::wait_for_key();
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_GE(terminal.now() - asked_at, 6s);
    EXPECT_LT(terminal.now() - asked_at, 6100ms);
    const std::string answer_and_key = "\x1b[7;4Rq";
    terminal.type(answer_and_key);
    console_io::wait_for_key();
    EXPECT_EQ(terminal.bytes_left(), answer_and_key.size());
}

// The closing key typed behind the last Enter, on a terminal that never answers and takes
// the closing line so slowly that the update before the closing wait lasts past the time the
// answer is looked for: the wait ends then instead of waiting on for a time already past.
TEST_F(PositionQuery, TheClosingWaitEndsWhenItsUpdateOutlastsTheLookForTheAnswer) {
    resize(80, 30);
    terminal.interrupt();
    terminal.type("4\rq");
    const auto asked_at = terminal.now();
    EXPECT_EQ(enter_number(), 4);
    terminal.take_at_most(8);
    terminal.wait_for_room_lasts(2s);
    console_io::write_text(console_out, console_io::cp852("the closing line, taken eight bytes at a time"));
    console_io::write_line_end(console_out);
    console_io::wait_for_key();
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_GT(terminal.now() - asked_at,
              console_io::detail::PositionQuery::answer_limit + console_io::detail::PositionQuery::late_answer_limit);
}

// A break while a slow terminal takes the update that comes before the query: nothing is
// asked, not even at the end, where the terminal takes the rest of the update, since the
// answer would come after the run, to the shell. (The end's last update is reached through
// finish_view, as the run frame's end steps reach it.)
TEST_F(PositionQuery, NothingIsAskedAfterABreakWhileTheTerminalTakesTheUpdate) {
    resize(80, 30);
    terminal.clear_output();
    console_io::write_text(console_out, console_io::cp852("seven"));
    console_io::end_write(console_out);
    terminal.take_at_most(0);
    terminal.break_at_output_wait(1);
    // The break's signal, which the wait for room left for the wait for a key.
    terminal.interrupt();
    EXPECT_EQ(console_io::read_int(console_in), 0);
    EXPECT_EQ(console_io::detail::run_end_mark, console_io::detail::RunEndMark::break_key);
    terminal.take_at_most(std::nullopt);
    console_io::detail::finish_view(true);
    EXPECT_NE(terminal.output().find("seven"), std::string::npos);
    EXPECT_EQ(queries_sent(), 0);
}

// Keys typed ahead: nothing is asked while they wait.
TEST_F(PositionQuery, NothingIsAskedWhileKeysWait) {
    resize(80, 30);
    terminal.type("8\r");
    EXPECT_EQ(enter_number(), 8);
    EXPECT_EQ(queries_sent(), 0);
}

}  // namespace

// After a change of width while the entry takes two window rows, the answer names one of two
// columns: the cursor's in the row the terminal kept (its second window row at the old width)
// or in the row it rewrapped at the new one. Either is taken.
TEST_F(PositionQuery, AfterAChangeOfWidthEitherColumnOfAWrappedEntryIsTaken) {
    int asked = 0;
    for (int column : {11, 71}) {
        SCOPED_TRACE("column " + std::to_string(column));
        terminal.advance(100ms);
        resize(60, 25);
        terminal.interrupt();
        terminal.type("\x1b[2;4R" + std::string(65, ' ') + "12");
        terminal.interrupt_with_resize(80, 25);
        // The next query may go out only a while after the last; its answer comes after it.
        terminal.pause();
        terminal.interrupt();
        terminal.type("\x1b[3;" + std::to_string(column) + "R\r");
        const auto started = terminal.now();
        EXPECT_EQ(enter_number(), 12);
        // Taken: the entry did not wait for an answer until its time ran out.
        EXPECT_LT(terminal.now() - started, 500ms);
        asked += 2;
        EXPECT_EQ(terminal.bytes_left(), 0u);
        // Placed by the answer: the next entry asks nothing.
        console_io::write_text(console_out, console_io::cp852("N: "));
        console_io::end_write(console_out);
        expect_next_entry_asks_nothing(asked);
        console_io::write_text(console_out, console_io::cp852("N: "));
        console_io::end_write(console_out);
    }
}
