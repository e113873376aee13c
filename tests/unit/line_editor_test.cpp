// read_typed_line: the effect and echo of every key, the line limit and recall.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "keyboard/line_editor.hpp"

namespace {

using console_io::Key;
using console_io::TextChannel;

using console_io::key::backspace;
using console_io::key::ctrl_a;
using console_io::key::ctrl_d;
using console_io::key::ctrl_f;
using console_io::key::ctrl_s;
using console_io::key::enter;
using console_io::key::esc;
namespace ek = console_io::extended_key;
// One removed character echoes as three bytes: back onto it, a blank over it, and back again, so
// the cursor ends where the next character goes.
const std::string rub_out = "\b \b";

// Keys from a script; the echo is collected.
class ScriptedEntry final : public console_io::LineEntryDevice {
public:
    void press(std::uint8_t code, std::uint8_t extended = 0) { keys_.push_back(Key{code, extended}); }
    void type(const std::string& text) {
        // The cast keeps the bytes from 128 up in range where char is signed: '\xFF' must arrive
        // as 255, not as a negative number.
        for (char c : text) press(static_cast<std::uint8_t>(c));
    }
    std::optional<Key> take_key() override {
        // A script that lacks its Enter fails here with a message instead of leaving the entry
        // loop waiting.
        if (keys_.empty()) throw std::runtime_error("line entry waits for a key the script does not hold");
        Key key = keys_.front();
        keys_.pop_front();
        return key;
    }
    bool after_key() override {
        ++keys_taken;
        return true;
    }
    void echo(std::uint8_t byte) override { echoed.push_back(static_cast<char>(byte)); }

    std::string echoed;
    int keys_taken = 0;

private:
    std::deque<Key> keys_;
};

std::string buffer_text(const TextChannel& channel) {
    // The buffer may hold bytes of an earlier line beyond filled, which recall depends on, so the
    // text is cut by filled and not by its content.
    return std::string(channel.buffer.begin(), channel.buffer.begin() + channel.filled);
}

// The channel lives through all entries of one test, so a second enter_line finds the bytes of the
// first line for recall. Each test gets a new fixture and so starts without a previous line.
class LineEditor : public ::testing::Test {
protected:
    // One line entry with the keys pressed so far, ended by Enter; returns the line and its CR LF.
    std::string enter_line() {
        entry.press(enter);
        // press only queues keys, so clearing here drops just the echo of earlier entries.
        // keys_taken is not reset and counts on over several entries.
        entry.echoed.clear();
        console_io::read_typed_line(channel, entry);
        return buffer_text(channel);
    }

    TextChannel channel;
    ScriptedEntry entry;
};

TEST_F(LineEditor, EnterEndsTheLineWithCrLfAndStartsReadingAtItsFirstByte) {
    entry.type("abc");
    // Any start other than 0 would do; it makes the reset of position visible.
    channel.position = 7;
    EXPECT_EQ(enter_line(), "abc\r\n");
    EXPECT_EQ(channel.position, 0);
    EXPECT_EQ(entry.echoed, "abc\r\n");
    EXPECT_EQ(entry.keys_taken, 4);
}

TEST_F(LineEditor, EveryByteFrom32To255IsAddedAndEchoed) {
    std::string all;
    // The step of 37 samples the range: 32, 69, 106, 143, 180, 217, 254. The next line adds 127
    // and 255, which the steps miss.
    for (int b = 32; b <= 255; b += 37) all.push_back(static_cast<char>(b));
    all += "\x7F\xFF ";
    entry.type(all);
    EXPECT_EQ(enter_line(), all + "\r\n");
    EXPECT_EQ(entry.echoed, all + "\r\n");
}

TEST_F(LineEditor, IgnoredKeysChangeNothingAndEchoNothing) {
    entry.type("a");
    namespace key = console_io::key;
    const std::uint8_t ignored_codes[] = {key::ctrl_z, key::tab, key::ctrl_enter,
                                          key::ctrl_c, 2,        5,
                                          7,           11,       12,
                                          14,          17,       18,
                                          20,          21,       22,
                                          23,          24,       25,
                                          28,          29,       30,
                                          31};
    for (std::uint8_t code : ignored_codes) entry.press(code);
    for (std::uint8_t second : {ek::up, ek::f1, ek::del, ek::alt_letter('x'), ek::ctrl_at, ek::unnamed})
        entry.press(key::extended, second);
    // The b shows that the entry went on after the ignored keys, and that none of them removed the
    // a.
    entry.type("b");
    EXPECT_EQ(enter_line(), "ab\r\n");
    EXPECT_EQ(entry.echoed, "ab\r\n");
}

TEST_F(LineEditor, BackspaceAndCtrlSRemoveTheLastCharacter) {
    for (std::uint8_t key : {backspace, ctrl_s}) {
        SCOPED_TRACE(int{key});
        entry.type("abc");
        entry.press(key);
        entry.type("d");
        EXPECT_EQ(enter_line(), "abd\r\n");
        EXPECT_EQ(entry.echoed, "abc" + rub_out + "d\r\n");
    }
}

TEST_F(LineEditor, BackspaceOnAnEmptyLineDoesNothing) {
    entry.press(backspace);
    entry.type("x");
    entry.press(backspace);
    // The x is already gone, so this press must echo nothing: just one rub_out is expected for
    // three backspaces.
    entry.press(backspace);
    EXPECT_EQ(enter_line(), "\r\n");
    EXPECT_EQ(entry.echoed, "x" + rub_out + "\r\n");
}

TEST_F(LineEditor, EscAndCtrlARemoveTheWholeLineLastCharacterFirst) {
    for (std::uint8_t key : {esc, ctrl_a}) {
        SCOPED_TRACE(int{key});
        entry.type("abc");
        entry.press(key);
        // The second press finds an empty line. Three rub_outs in the echo, not more, show that it
        // had no effect.
        entry.press(key);
        entry.type("z");
        EXPECT_EQ(enter_line(), "z\r\n");
        EXPECT_EQ(entry.echoed, "abc" + rub_out + rub_out + rub_out + "z\r\n");
    }
}

TEST_F(LineEditor, A127thCharacterIsIgnoredWithoutEcho) {
    const std::string full(console_io::typed_line_capacity, 'x');
    // With a capacity of 126 the y is the 127th character. Both y and z are dropped, so the
    // backspace that follows removes an x and makes room for the w.
    entry.type(full + "yz");
    entry.press(backspace);
    entry.type("w");
    std::string line = enter_line();
    EXPECT_EQ(line, full.substr(1) + "w\r\n");
    EXPECT_EQ(entry.echoed, full + rub_out + "w\r\n");
    // 126 characters and CR LF: 125 x, the w and the two end bytes.
    EXPECT_EQ(channel.filled, 128);
}

TEST_F(LineEditor, CtrlFRecallsThePreviousLineBehindTheTypedCharacters) {
    entry.type("123");
    enter_line();
    // The 9 takes the place of the 1 in the kept bytes, so recall goes on from the second
    // character and brings back 23.
    entry.type("9");
    entry.press(ctrl_f);
    EXPECT_EQ(enter_line(), "923\r\n");
    EXPECT_EQ(entry.echoed, "923\r\n");
}

TEST_F(LineEditor, CtrlDRecallsOneCharacterAtATime) {
    entry.type("123");
    enter_line();
    entry.press(ctrl_d);
    entry.press(ctrl_d);
    EXPECT_EQ(enter_line(), "12\r\n");
    EXPECT_EQ(entry.echoed, "12\r\n");
}

TEST_F(LineEditor, RecallStopsAtThePreviousLinesCarriageReturn) {
    entry.type("123");
    enter_line();
    entry.press(ctrl_f);
    // The three characters are back and the next kept byte is the CR, so this key and the next
    // Ctrl-F add and echo nothing.
    entry.press(ctrl_d);
    entry.press(ctrl_f);
    EXPECT_EQ(enter_line(), "123\r\n");
    EXPECT_EQ(entry.echoed, "123\r\n");
}

TEST_F(LineEditor, RecallReachesTheEndOfALongerPreviousLine) {
    entry.type("123456");
    enter_line();
    // These overwrite 1 and 2 only; 3456 still stands behind them up to the old CR.
    entry.type("ab");
    entry.press(ctrl_f);
    EXPECT_EQ(enter_line(), "ab3456\r\n");
}

TEST_F(LineEditor, AtTheFirstEntryOnlyCharactersRemovedInItCanBeRecalled) {
    entry.press(ctrl_f);
    entry.press(ctrl_d);
    entry.type("abc");
    entry.press(esc);
    // Esc took the characters off the line but left their bytes in the buffer, so two presses
    // bring back a and b. The two recall keys before abc had nothing to bring.
    entry.press(ctrl_d);
    entry.press(ctrl_d);
    EXPECT_EQ(enter_line(), "ab\r\n");
    EXPECT_EQ(entry.echoed, "abc" + rub_out + rub_out + rub_out + "ab\r\n");

    // The fixture's channel holds a previous line by now, so a first entry needs a new channel,
    // and enter_line cannot be used for it.
    TextChannel fresh;
    ScriptedEntry first;
    first.type("xy");
    first.press(backspace);
    first.press(backspace);
    first.press(ctrl_f);
    // No earlier line has put a CR behind xy, so what stops this second recall is how far the
    // entry itself had grown.
    first.press(ctrl_f);
    first.press(enter);
    console_io::read_typed_line(fresh, first);
    EXPECT_EQ(buffer_text(fresh), "xy\r\n");
}

TEST_F(LineEditor, TheRecallLimitRisesWithTheEntry) {
    entry.type("1");
    enter_line();
    // The previous content is "1" CR LF: three bytes. The entry grows beyond them.
    entry.type("abcde");
    // Typing raised the limit from three bytes to five, and removing does not lower it; with the
    // old limit only abc would come back.
    entry.press(esc);
    entry.press(ctrl_f);
    EXPECT_EQ(enter_line(), "abcde\r\n");
}

TEST_F(LineEditor, CharactersRemovedInThisEntryAreRecalledBeforeThePreviousLine) {
    entry.type("12345");
    enter_line();
    entry.type("ab");
    entry.press(backspace);
    entry.press(backspace);
    // The buffer now reads a, b, 3, 4, 5, CR: the removed characters replaced 1 and 2, and one
    // recall runs through both parts.
    entry.press(ctrl_f);
    EXPECT_EQ(enter_line(), "ab345\r\n");
}

TEST_F(LineEditor, RecallNeverGoesPastTheLineLimit) {
    const std::string full(console_io::typed_line_capacity, 'q');
    entry.type(full);
    enter_line();
    entry.press(ctrl_f);
    entry.press(ctrl_d);
    // The first recall filled the line to its capacity, so Ctrl-D and this r are both without
    // effect.
    entry.type("r");
    EXPECT_EQ(enter_line(), full + "\r\n");
}

}  // namespace
