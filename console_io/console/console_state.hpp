// Internal: the console, one object: everything the console keeps between calls, made whole
// when it is attached to a terminal and gone when it is detached. The host terminal (the
// controlling terminal itself when the console is a program's), its charset, the model, its
// view and the output queued for it, the position query, the type-ahead, the sender's unsent
// bytes, the pacing's clock and whether output may wait all belong to one terminal and one
// run: a new console starts them all afresh, and no part keeps a copy.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "channels/text_channel.hpp"
#include "console/terminal_pace.hpp"
#include "host/host_terminal.hpp"
#include "host/posix_terminal.hpp"
#include "host/terminal_charset.hpp"
#include "keyboard/position_query.hpp"
#include "keyboard/type_ahead.hpp"
#include "screen/screen_model.hpp"
#include "screen/terminal_view.hpp"

namespace console_io::detail {

// What the sender keeps between calls: the bytes the terminal has not taken yet (first
// loose_bytes, then the last update's bytes update.bytes()[update_sent..update_end)), when the
// last update was made, whether updates are to leave the cursor's row start unsettled, and the
// terminal's pace.
struct Unsent {
    // Nothing unsent; the room of the updates taken, for the largest update of a view of a
    // screen model of that size; the clock of the last update started at `now`.
    Unsent(int width, int height, Clock::time_point now);

    std::string loose_bytes;
    TerminalView::Update update;
    std::size_t update_sent = 0;
    std::size_t update_end = 0;
    Clock::time_point last_update;
    bool row_start_awaited = false;
    // How fast the terminal took the bytes of the writes that met its full buffer.
    TerminalPace pace;
};

// What the pacing keeps between calls: when the type-ahead was last looked at, and the bytes
// counted toward the next look at the clock.
struct Pacing {
    // The clock's looks start at `now`.
    explicit Pacing(Clock::time_point now);

    Clock::time_point last_type_ahead_look;
    int bytes_since_clock_check = 0;
};

struct Console {
    // A console of that screen size on a host that outlives it (a test's scripted terminal),
    // whose terminal has that charset, showing console_out's bytes; the channel itself is
    // opened by attach_console.
    Console(HostTerminal& host, int width, int height, const TerminalCharset& charset);
    // The same on the controlling terminal, opened and not yet taken, which the console keeps
    // from then on (the opener keeps no use of its own): of the terminal's size.
    Console(const PosixTerminal& opened, const TerminalCharset& charset);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The controlling terminal, when the console is a program's: taken by start_program and
    // closed, its settings put back, when the console is detached.
    std::optional<PosixTerminal> controlling_terminal;
    HostTerminal& host;
    // What the terminal is sent for each code page 852 byte and what its typed bytes stand
    // for: handed to the view and to the key decoder.
    const TerminalCharset charset;
    ScreenModel screen;
    TerminalView view;
    PositionQuery position;
    TypeAhead type_ahead;
    Unsent unsent;
    Pacing pacing;
    // True from the first clear_screen on: the terminal shows the screen model, and the output
    // channel's bytes may wait in its buffer after end_write, since the model takes them in
    // before anything reads or changes it, and whenever the buffer fills. Before, bytes go out
    // as they come.
    bool output_may_wait = false;

private:
    // On a copy of the controlling terminal `kept`, or else on `other_host`.
    Console(const PosixTerminal* kept, HostTerminal* other_host, int width, int height, const TerminalCharset& charset);
};

// The console while one is attached (attach_console, console_device.hpp).
extern std::optional<Console> attached_console;

inline bool console_attached() { return attached_console.has_value(); }
// Only while one is attached.
inline Console& console() { return *attached_console; }

}  // namespace console_io::detail
