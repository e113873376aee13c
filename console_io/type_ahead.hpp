// Internal: the type-ahead as the console sees it: the program's own bounded type-ahead first,
// then the terminal's input queue.
//
// While output flows and the terminal's queue is more than half full, the waiting keys move
// into the program's own type-ahead, so that the terminal always has room to take the break
// key behind them. A Ctrl-C byte among the moved keys is the break key; keys beyond the own
// type-ahead's room are dropped, as a full PC keyboard buffer drops them.
#pragma once

#include <array>
#include <cstddef>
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

// The terminal behind the type-ahead (nullptr: none). Empties the own type-ahead.
void attach_type_ahead(HostTerminal* host);

// Called while output flows: moves the terminal's waiting keys into the own type-ahead when
// the terminal's queue is more than half full. One ioctl when it is not.
void take_in_type_ahead_if_filling();

// Whether a byte waits, in the own type-ahead or the terminal's. Takes nothing.
bool type_ahead_waiting();
// The next byte, from the own type-ahead first; nothing when none waits. Never waits.
std::optional<std::uint8_t> take_type_ahead_byte();
// Puts the byte last taken back in front: it starts the next keystroke.
void put_back_type_ahead_byte(std::uint8_t byte);
// The next byte of the terminal's own type-ahead, passing the program's by; nothing when none
// waits. Never waits.
std::optional<std::uint8_t> take_terminal_byte();
// Keeps a byte taken from the terminal in the program's own type-ahead, behind what waits there.
void keep_in_type_ahead(std::uint8_t byte);
// Throws away every waiting key, the own type-ahead's and the terminal's.
void discard_all_type_ahead();

// The bytes after the first byte of a keystroke, from the type-ahead. The wait for each runs
// to its deadline whatever wakes it, so a signal never cuts a keystroke in two; after a stop
// the deadline has passed, and the bytes that came meanwhile are still taken.
class TypeAheadKeyBytes final : public KeyByteSource {
public:
    explicit TypeAheadKeyBytes(HostTerminal& host) : host_(host) {}
    std::optional<std::uint8_t> next_byte_within(int milliseconds) override;
    void put_back(std::uint8_t byte) override { put_back_type_ahead_byte(byte); }

private:
    HostTerminal& host_;
};

// The same from the terminal's own type-ahead only, for bytes that keys already waiting in the
// program's may precede: what is given back goes behind those keys, in order (keep_given_back).
class TerminalKeyBytes final : public KeyByteSource {
public:
    explicit TerminalKeyBytes(HostTerminal& host) : host_(host) {}
    std::optional<std::uint8_t> next_byte_within(int milliseconds) override;
    void put_back(std::uint8_t byte) override;
    void keep_given_back();

private:
    HostTerminal& host_;
    std::array<std::uint8_t, 16> given_back_{};
    std::size_t count_ = 0;
};

}  // namespace console_io::detail
