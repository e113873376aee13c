// Internal: the terminal as the console uses it. The real one is PosixTerminal; tests use a
// scripted one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace console_io {

enum class InputState : std::uint8_t {
    ready,        // a byte waits
    timeout,      // the time ran out
    interrupted,  // a signal arrived
    gone,         // the terminal went away; a stop request has been raised
};

enum class OutputState : std::uint8_t {
    room,         // the terminal takes more output
    timeout,      // the time ran out
    interrupted,  // a signal arrived
    gone,         // the terminal went away; a stop request has been raised
};

struct WindowSize {
    int columns = 0;
    int rows = 0;
};

using Clock = std::chrono::steady_clock;

class HostTerminal {
public:
    virtual ~HostTerminal() = default;

    // The time now, on a clock that only goes forward.
    virtual Clock::time_point now() = 0;

    // Waits until a byte waits in the type-ahead, a signal arrives or the time runs out
    // (negative: no limit). Takes nothing.
    virtual InputState wait_for_input(int timeout_ms) = 0;
    // Takes one byte of the type-ahead, never waiting (one read); nothing when none waits or
    // the terminal is gone.
    virtual std::optional<std::uint8_t> take_input_byte() = 0;
    // Whether a byte waits in the type-ahead, without waiting or taking.
    virtual bool input_waiting() = 0;
    // How many bytes wait in the type-ahead (0 when the terminal cannot say).
    virtual int input_queued() = 0;
    // Throws away everything in the type-ahead.
    virtual void discard_input() = 0;
    // Sends as many of the bytes as the terminal takes now, without waiting, and tells how
    // many it took. A terminal that has gone away takes them all (they are lost) and a stop
    // request is raised.
    virtual std::size_t write_output(std::string_view bytes) = 0;
    // Waits until the terminal takes more output, the time runs out (negative: no limit) or,
    // with `woken_by_signals`, a signal arrives. A wake-up for a pending stop request or break
    // stays for the wait that acts on it.
    virtual OutputState wait_for_output_room(int timeout_ms, bool woken_by_signals) = 0;
    // The window's size now.
    virtual WindowSize window_size() = 0;
    // The terminal's erase character, which gives Backspace.
    virtual std::uint8_t erase_character() const = 0;
    // Puts the terminal's own settings back, stops the process, and on continue enters the
    // program's terminal mode again.
    virtual void suspend() = 0;
    // Enters the program's terminal mode again (after a stop the program did not ask for).
    virtual void enter_program_mode() = 0;
};

}  // namespace console_io
