// The console's keyboard: the bytes of a keystroke taken whole whatever wakes the wait, and
// the program's own type-ahead that takes the keys in while output flows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "channels/number_reading.hpp"
#include "console/console_device.hpp"
#include "console/console_events.hpp"
#include "keyboard/key_decoder.hpp"
#include "keyboard/type_ahead.hpp"
#include "scripted_terminal.hpp"
#include "text/cp852.hpp"
#include "text/line_text.hpp"

namespace {

using console_io::console_in;
using console_io::console_out;
using console_io::detail::console;
using console_io::detail::own_type_ahead_capacity;
using console_io::detail::terminal_queue_filling;

class Keyboard : public console_io::testing::ScriptedConsole {
protected:
    // Types the pieces; an empty piece is a signal that wakes the wait at that point.
    void type_pieces(const std::vector<std::string>& pieces) {
        for (const std::string& piece : pieces) {
            if (piece.empty())
                terminal.interrupt();
            else
                terminal.type(piece);
        }
    }
    // The next typed line as read_typed_line leaves it in console_in, without its CR LF.
    std::string typed_line() {
        console_in.position = console_in.filled;
        console_io::detail::peek_byte(console_in);
        return std::string(console_in.buffer.begin(), console_in.buffer.begin() + console_in.filled - 2);
    }
};

const std::string interrupt;

// A wake by a signal between the bytes of one keystroke (a resize, a return from a stop while
// the rest of the sequence came) never cuts it in two: the wait runs to its deadline.
TEST_F(Keyboard, ASignalInsideAKeystrokeDoesNotCutIt) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string line;
    };
    const Case cases[] = {
        {"arrow-up after a stop", {"1", interrupt, "\x1B", interrupt, "[A", "2\r"}, "12"},
        {"two wakes inside a CSI", {"\x1B", interrupt, interrupt, "[1", interrupt, ";5C", "7\r"}, "7"},
        {"inside SS3", {"\x1BO", interrupt, "P", "3\r"}, "3"},
        {"inside a UTF-8 character", {"\xC3", interrupt, "\xA1", "\r"}, "\xA0"},
        {"inside a three-byte character", {"\xE2\x96", interrupt, "\x88", "\r"}, "\xDB"},
        {"between keys", {"4", interrupt, interrupt, "5\r"}, "45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type_pieces(c.pieces);
        EXPECT_EQ(typed_line(), c.line);
        EXPECT_EQ(terminal.bytes_left(), 0u);
        EXPECT_EQ(console_io::pending_io_error, 0);
    }
}

// The rest of a keystroke is waited for key_sequence_timeout_ms from its first byte, on the
// terminal's clock: within the time the bytes of arrow-up make one key, which line entry
// ignores, whatever wakes the wait; after it the ESC is Esc alone, which empties the line, and
// the rest are keys of their own.
TEST_F(Keyboard, TheRestOfAKeystrokeIsWaitedForOnTheTerminalsClock) {
    using namespace std::chrono_literals;
    static_assert(console_io::key_sequence_timeout_ms == 50);
    struct Case {
        const char* name;
        std::function<void(console_io::testing::ScriptedTerminal&)> before_the_rest;
        std::string line;
        std::chrono::milliseconds waited;
    };
    const Case cases[] = {
        {"at once", [](auto&) {}, "12", 0ms},
        {"after a wake 49 ms in", [](auto& t) { t.interrupt_after(49ms); }, "12", 49ms},
        {"after wakes 30 and 49 ms in",
         [](auto& t) {
             t.interrupt_after(30ms);
             t.interrupt_after(19ms);
         },
         "12", 49ms},
        {"not within the time", [](auto& t) { t.pause(); }, "[A2", 50ms},
        {"not within the time left after a wake",
         [](auto& t) {
             t.interrupt_after(30ms);
             t.pause();
         },
         "[A2", 50ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.type("1\x1B");
        c.before_the_rest(terminal);
        terminal.type("[A2\r");
        const auto start = terminal.now();
        EXPECT_EQ(typed_line(), c.line);
        EXPECT_EQ(terminal.now() - start, c.waited);
        EXPECT_EQ(terminal.bytes_left(), 0u);
    }
}

// Each further printable key of an entry, typed with no query outstanding on a terminal that
// keeps up, costs one wait, one read of that key and one write of its echo; nothing else looks
// at the terminal, and what follows the line stays in the terminal's queue.
TEST_F(Keyboard, APrintableKeyCostsAWaitItsReadAndItsEchosWrite) {
    using Calls = console_io::testing::ScriptedTerminal::Calls;
    auto calls_for_line = [&](const std::string& line) {
        const Calls before = terminal.calls();
        terminal.type(line + "\r" + "next\r");
        EXPECT_EQ(typed_line(), line);
        EXPECT_EQ(terminal.bytes_left(), 5u);
        EXPECT_EQ(console().type_ahead.size(), 0);
        EXPECT_EQ(typed_line(), "next");
        const Calls& after = terminal.calls();
        return Calls{after.waits - before.waits, after.reads - before.reads, after.looks - before.looks,
                     after.queue_looks - before.queue_looks, after.writes - before.writes};
    };
    const Calls one = calls_for_line("1");
    const Calls seven = calls_for_line("1234567");
    EXPECT_EQ(seven.waits - one.waits, 6);
    EXPECT_EQ(seven.reads - one.reads, 6);
    EXPECT_EQ(seven.writes - one.writes, 6);
    EXPECT_EQ(seven.looks, 0);
    EXPECT_EQ(seven.queue_looks, 0);
}

// A terminal that takes its output slowly: keys typed ahead are taken as they wait, the echo
// left to catch up, so that the entry never waits for the terminal; the next wait for a key
// brings it up to date.
TEST_F(Keyboard, KeysTypedAheadAreNotHeldUpByATerminalThatLags) {
    terminal.take_at_most(1);
    terminal.type("123\r");
    EXPECT_EQ(typed_line(), "123");
    EXPECT_EQ(terminal.output_waits(), 0);
    console_io::detail::update_view();
    EXPECT_NE(terminal.output().find("123"), std::string::npos);
}

TEST_F(Keyboard, TheTerminalsQueueUpToHalfFullStaysWhereItIs) {
    terminal.type(std::string(terminal_queue_filling, 'x'));
    console().type_ahead.take_in_if_filling();
    EXPECT_EQ(terminal.bytes_left(), static_cast<std::size_t>(terminal_queue_filling));
}

// Moved keys are seen exactly as the terminal's were: key_waiting, then line entry takes them
// in order, and the rest of the terminal's queue after them.
TEST_F(Keyboard, MovedKeysComeFirstAndInOrder) {
    std::string many_lines;
    for (int i = 0; i <= terminal_queue_filling; ++i) many_lines += "\r";
    terminal.type(many_lines + "42\r");
    console().type_ahead.take_in_if_filling();
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_TRUE(console_io::key_waiting());
    terminal.type("7\r");
    EXPECT_EQ(console_io::read_int(console_in), 42);
    console_io::skip_line(console_in);
    EXPECT_EQ(console_io::read_int(console_in), 7);
    EXPECT_FALSE(console_io::key_waiting());
}

// A sequence cut short by Enter among the moved keys: the Enter that cut it is given back in
// its place, in front of the keys behind it, and ends the entry.
TEST_F(Keyboard, AnEnterThatCutsAMovedSequenceKeepsItsPlace) {
    terminal.type(std::string(terminal_queue_filling, '\r') + "1\x1B[1\r2\r");
    console().type_ahead.take_in_if_filling();
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_EQ(console_io::read_int(console_in), 1);
    console_io::skip_line(console_in);
    EXPECT_EQ(console_io::read_int(console_in), 2);
    EXPECT_FALSE(console_io::key_waiting());
}

// The output of a listing takes the keys in as it flows, so the terminal has room again.
TEST_F(Keyboard, OutputFlowTakesTheKeysIn) {
    terminal.type(std::string(terminal_queue_filling + 1, 'k'));
    const console_io::LineText row = console_io::cp852("0123456789012345678901234567890123456789");
    for (int i = 0; i < 200; ++i) console_io::write_text(console_out, row);
    console_io::end_write(console_out);
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_TRUE(console_io::key_waiting());
    console().type_ahead.discard_all();
    EXPECT_FALSE(console_io::key_waiting());
}

TEST_F(Keyboard, ACtrlCAmongTheMovedKeysIsTheBreakKey) {
    terminal.type(std::string(1500, 'a') + "\x03" + std::string(1500, 'b'));
    console().type_ahead.take_in_if_filling();
    EXPECT_EQ(console_io::detail::break_pending, 1);
    EXPECT_EQ(terminal.bytes_left(), 0u);
}

// Bounded: keys beyond the room are dropped, as a full keyboard buffer drops them.
TEST_F(Keyboard, TheOwnTypeAheadKeepsAtMostItsRoom) {
    terminal.type(std::string(3 * own_type_ahead_capacity, 'z'));
    console().type_ahead.take_in_if_filling();
    EXPECT_EQ(terminal.bytes_left(), 0u);
    EXPECT_EQ(console().type_ahead.size(), own_type_ahead_capacity);
}

// A console attached again is a new one and begins a new run: nothing of the last one's
// type-ahead, screen or output mode is kept, and no error, end mark or signal's news of its run.
TEST_F(Keyboard, ANewConsoleKeepsNothingOfTheLast) {
    terminal.type(std::string(terminal_queue_filling + 1, 'k'));
    console().type_ahead.take_in_if_filling();
    console_io::write_text(console_out, console_io::cp852("left"));
    console_io::end_write(console_out);
    console_io::pending_io_error = 105;
    console_io::detail::mark_run_end(console_io::detail::RunEndMark::stop_request);
    console_io::detail::break_pending = 1;
    console_io::detail::host_event_pending = 1;
    console_io::detail::detach_console();
    console_io::detail::attach_console(terminal, 80, 25, console_io::testing::utf8_terminal());
    EXPECT_EQ(console().type_ahead.size(), 0);
    EXPECT_FALSE(console().output_may_wait);
    EXPECT_EQ(console_io::detail::console_screen().cursor_column(), 0);
    EXPECT_EQ(console_io::pending_io_error, 0);
    EXPECT_FALSE(console_io::detail::run_ending());
    EXPECT_EQ(console_io::detail::break_pending, 0);
    EXPECT_EQ(console_io::detail::host_event_pending, 0);
}

}  // namespace
