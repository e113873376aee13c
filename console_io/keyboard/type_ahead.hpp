// Internal: the program's own bounded type-ahead, in front of the terminal's input queue: the
// bytes read from the terminal that no keystroke has taken yet. The keyboard reads the terminal
// one byte at a time into it while it decodes a keystroke, so that a byte read that is no part
// of the keystroke stays in its place, in front of the rest, and what it has not read stays in
// the terminal's queue.
//
// While output flows and the terminal's queue is more than half full, the waiting keys move
// into the own type-ahead, so that the terminal always has room to take the break key behind
// them. A Ctrl-C byte among the moved keys is the break key; keys beyond the own type-ahead's
// room are dropped, as a full PC keyboard buffer drops them. The waits for the position answer
// keep keys in it too, but stop reading the terminal when it is full: what they take in is
// never dropped.
#pragma once

#include <array>
#include <cstdint>

#include "host/host_terminal.hpp"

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

// Keeps, between keystrokes, the bytes read from the terminal and not yet taken, in the order
// they came (a ring), and the terminal they come from.
class TypeAhead {
public:
    // The terminal behind the type-ahead (nullptr: none). Empties the own type-ahead.
    void attach(HostTerminal* host);

    // Called while output flows: moves the terminal's waiting keys into the own type-ahead when
    // the terminal's queue is more than half full. One ioctl when it is not.
    void take_in_if_filling();

    // Whether a byte waits, in the own type-ahead or the terminal's. Takes nothing.
    bool waiting();
    // The bytes in the own type-ahead; the place of its first is 0.
    int size() const { return count_; }
    // Whether the own type-ahead holds as many bytes as it keeps.
    bool full() const { return count_ >= own_type_ahead_capacity; }
    TypedByte& operator[](int place) { return bytes_[slot(place)]; }

    // Reads one byte of the terminal's queue onto the end of the own type-ahead, without
    // waiting: whether one came. There is a place for it one beyond the own type-ahead's room,
    // for a byte read past a full one to be decoded and taken out again (by the closing wait);
    // a byte to be kept must find it not full.
    bool read_terminal_byte();
    // Takes the byte at that place out; the bytes behind it move up.
    void remove(int place);
    // Takes out every byte from that place on.
    void cut_to(int size);

    // Throws away every waiting key, the own type-ahead's and the terminal's.
    void discard_all();

private:
    static constexpr int places = own_type_ahead_capacity + 1;
    std::size_t slot(int place) const { return static_cast<std::size_t>((first_ + place) % places); }
    void push(TypedByte byte);

    HostTerminal* host_ = nullptr;
    std::array<TypedByte, places> bytes_{};
    int first_ = 0;
    int count_ = 0;
};

}  // namespace console_io::detail
