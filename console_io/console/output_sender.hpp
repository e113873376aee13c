// Internal: the console's bytes on their way to the terminal. The terminal is written without
// blocking: what it has not taken waits here (the loose bytes sent before the first clear, then
// the rest of the last update), the model's changes meanwhile merge into the next update, and
// whole rows of an update that the terminal lags behind on are given up. Before a wait, the
// settle wait brings the terminal up to date and waits, with its patience, until it has taken
// everything.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/host_terminal.hpp"
#include "screen/terminal_view.hpp"

namespace console_io::detail {

// Whole milliseconds from now (the host's clock) until `when`, rounded up.
int milliseconds_until(Clock::time_point when);

// Whether the terminal has taken every byte given to it.
bool all_sent();
// Passes on what the terminal takes now of the bytes it has not taken.
void send_unsent();
// Bytes that go out as they come, before the first clear (and the position query).
void send_loose(std::string_view bytes);
// The glyph of a byte, as a loose byte.
void send_loose_glyph(std::uint8_t byte);

// Makes an update and passes it on, once the terminal has taken the last one; while it has
// not, the model's changes wait and merge into the next update, and much of the last one that
// it has not taken is given up.
void refresh_view(TerminalView::Moment moment);
// When the last update was made (or the console attached).
Clock::time_point last_update_time();
// While line entry waits for the answer that tells the view where the cursor's row starts,
// updates leave that row's start unsettled.
void await_row_start(bool awaited);

// The window has its new size now: what was made for the old size and not taken yet is not
// sent.
void resize_view(WindowSize size);

enum class Patience : std::uint8_t {
    // Before a wait: what the terminal has not taken after the patience is given up, and the
    // rest waited for.
    until_taken,
    // Before a call that may block: the wait ends with the patience.
    within_patience,
    // At the end: as until_taken, and once a stop request or a break is pending, the whole
    // wait lasts until the deadline (set then, when not set before).
    at_end,
};

// Brings the terminal up to date and waits until it has taken every byte, as the patience
// says. Before the end, the wait stops when a stop request or a break is pending, so that it
// can be marked, and pauses when a signal wakes it: the caller attends to the signal and runs
// the wait on.
class SettleWait {
public:
    explicit SettleWait(Patience patience, std::optional<Clock::time_point> deadline = std::nullopt);
    // True when the wait is over; false when a signal woke it.
    bool run();

private:
    Patience patience_;
    std::optional<Clock::time_point> deadline_;
    Clock::time_point patience_end_;
    bool patient_ = true;
    bool woken_ = false;
};

// At the end: as the settle wait before a wait, after giving up what an earlier update left
// untaken where it is more than a little. `promptly` (the end of a stop request or a break),
// or once one is pending, the whole wait lasts at most 50 ms: what the terminal has not taken
// by then is lost.
void finish_view(bool promptly);

}  // namespace console_io::detail
