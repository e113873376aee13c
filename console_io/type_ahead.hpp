// Internal: the type-ahead as the console sees it: the program's own bounded type-ahead first,
// then the terminal's input queue; and the one wait for the rest of a keystroke.
//
// While output flows and the terminal's queue is more than half full, the waiting keys move
// into the program's own type-ahead, so that the terminal always has room to take the break
// key behind them. A Ctrl-C byte among the moved keys is the break key; keys beyond the own
// type-ahead's room are dropped, as a full PC keyboard buffer drops them. The waits for the
// position answer move keys in too, but stop reading the terminal when the own type-ahead is
// full: what they take in is never dropped.
#pragma once

#include <cstdint>
#include <optional>

#include "host_terminal.hpp"
#include "key_decoder.hpp"

namespace console_io::detail {

// The most keys the program's own type-ahead holds.
inline constexpr int own_type_ahead_capacity = 4096;
// The terminal's queue counts as filling beyond this many bytes (half of the about 4 KB it
// holds).
inline constexpr int terminal_queue_filling = 2048;

// A byte of the type-ahead, and whether a keystroke ended with it when it was first read, for
// want of a further byte in time or before a byte that is no part of it: decoded again from
// the own type-ahead, the keystroke ends there again (an Esc typed before a key stays an Esc,
// and a sequence cut short by the position answer takes no key typed after the answer).
struct TypedByte {
    std::uint8_t byte = 0;
    bool ends_keystroke = false;
    friend bool operator==(const TypedByte&, const TypedByte&) = default;
};

// The terminal behind the type-ahead (nullptr: none). Empties the own type-ahead.
void attach_type_ahead(HostTerminal* host);

// Called while output flows: moves the terminal's waiting keys into the own type-ahead when
// the terminal's queue is more than half full. One ioctl when it is not.
void take_in_type_ahead_if_filling();

// Whether a byte waits, in the own type-ahead or the terminal's. Takes nothing.
bool type_ahead_waiting();
// Whether a byte waits in the own type-ahead.
bool own_type_ahead_waiting();
// The next byte, from the own type-ahead first; nothing when none waits. Never waits.
std::optional<TypedByte> take_type_ahead_byte();
// Throws away every waiting key, the own type-ahead's and the terminal's.
void discard_all_type_ahead();

// Reads the keystroke that begins with `first`, taken from the type-ahead, and takes the rest
// of its bytes from the type-ahead too (the own first). Each further byte is waited for up to
// key_sequence_timeout_ms after the one before; the wait runs to its deadline whatever wakes
// it, so a signal never cuts a keystroke in two, and after a stop the deadline has passed but
// the bytes that came meanwhile are still taken. A byte that is no part of the keystroke stays
// in front of the type-ahead.
DecodedKey read_keystroke(HostTerminal& host, TypedByte first);

// The keystrokes of the terminal's input queue, read one at a time as they arrive, past the
// program's own type-ahead: for the waits that look for the position answer among typed keys.
// Read as read_keystroke reads them; kept at the end of the own type-ahead (with the ends that
// time decided marked), or not kept at all.
class TerminalKeystrokes {
public:
    enum class Keeping : std::uint8_t { in_own_type_ahead, none };

    TerminalKeystrokes(HostTerminal& host, Keeping keeping) : host_(host), keeping_(keeping) {}

    // The next keystroke, when its first byte waits; nothing when none waits and, when they
    // are kept, once the own type-ahead is full (the rest stays in the terminal's queue, and a
    // keystroke cut there is read on by whoever takes the type-ahead next).
    std::optional<DecodedKey> next();
    // Whether keystrokes kept have filled the own type-ahead, so that no more are read.
    bool full() const;
    // Takes the keystroke last read back out of the own type-ahead, but for its first `kept`
    // bytes, which then end a keystroke of their own.
    void take_back_last(int kept);

private:
    HostTerminal& host_;
    Keeping keeping_;
    // A byte read that is no part of the keystroke before it: the next one begins with it.
    std::optional<TypedByte> carried_;
    int last_length_ = 0;
};

}  // namespace console_io::detail
