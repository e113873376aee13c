// Internal: the type-ahead as the console sees it: the program's own bounded type-ahead first,
// then the terminal's input queue.
//
// While output flows and the terminal's queue is more than half full, the waiting keys move
// into the program's own type-ahead, so that the terminal always has room to take the break
// key behind them. A Ctrl-C byte among the moved keys is the break key; keys beyond the own
// type-ahead's room are dropped, as a full PC keyboard buffer drops them.
#pragma once

#include <cstdint>
#include <optional>

#include "host_terminal.hpp"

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
// Throws away every waiting key, the own type-ahead's and the terminal's.
void discard_all_type_ahead();

}  // namespace console_io::detail
