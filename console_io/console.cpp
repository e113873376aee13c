#include "console.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_codes.hpp"
#include "console_device.hpp"
#include "console_view_state.hpp"
#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "run_frame.hpp"
#include "signal_flags.hpp"
#include "terminal_view.hpp"
#include "text_channel.hpp"
#include "type_ahead.hpp"

namespace console_io {

namespace {

using Clock = std::chrono::steady_clock;

// While output flows, the view is brought up to date at least this often.
constexpr auto update_interval = std::chrono::milliseconds(1000 / 30);
// Bytes shown between two looks at the clock, so that the clock costs nothing per value.
constexpr int bytes_between_clock_checks = 2048;
// While output flows, the terminal's input queue is looked at (one ioctl) at most this often:
// keys typed by hand take seconds to fill half of it, and output at full speed would
// otherwise pay a system call every few kilobytes.
constexpr auto type_ahead_look_interval = std::chrono::milliseconds(1);
constexpr std::uint8_t colour_of_terminal_default = 0x07;
// What the terminal has not taken of an update when the next one is due, or at the end, is
// given up beyond this (whole rows): the next update then repaints in place.
constexpr std::size_t backlog_limit = 4096;
// The end of a stop request or a break waits this long at most for the terminal, in all.
constexpr auto end_wait_limit = std::chrono::milliseconds(50);
// A wait for the terminal to take an update gives up its rows not taken after this long, and
// repaints in place instead: a slow link would otherwise take seconds over a long history.
constexpr auto settle_patience = std::chrono::milliseconds(500);

struct Console {
    HostTerminal* host = nullptr;
    ScreenModel screen;
    TerminalView view;
    Clock::time_point last_update{};
    Clock::time_point last_type_ahead_look{};
    int bytes_since_clock_check = 0;
    // Output shown while it may wait, not yet taken into the model. Taken in as one piece,
    // the model can skip what would scroll off the screen and its history before anyone
    // sees it; room for what a slow machine shows between two updates at full speed, so
    // that rows no update will send are mostly skipped. One buffer more behind that room, so
    // that a buffer is always copied whole, in moves of a fixed size.
    static constexpr int waiting_room = 2048 * channel_buffer_size;
    std::array<std::uint8_t, waiting_room + channel_buffer_size> waiting{};
    int waiting_count = 0;
    // Bytes the terminal has not taken yet: unsent[unsent_from..]. Where they come from an
    // update, the offsets in it at which whole rows begin.
    std::string unsent;
    std::size_t unsent_from = 0;
    std::vector<std::size_t> unsent_row_starts;
    // The next update leaves out the rows that scrolled off: the terminal had not taken the
    // last update when the next one was due, more rows scrolled off than it could send, or
    // the end has to come at once.
    bool history_left_out = false;
};

Console console;

// Puts the waiting output into the screen model. The rows that scroll off are kept only
// while the next update can still send them; once they are not, the next update sends none.
void put_waiting_into_model() {
    const std::int64_t history_room = console.history_left_out ? -1 : console.view.history_room(console.screen);
    if (!console.screen.put_chars(console.waiting.data(), console.waiting_count, history_room))
        console.history_left_out = true;
    console.waiting_count = 0;
}

// Moves console_out's buffered bytes behind the waiting output; takes the waiting output
// into the model first when there is no room for them.
void collect_output() {
    if (console.waiting_count + console_out.filled > Console::waiting_room) put_waiting_into_model();
    std::copy_n(console_out.buffer.data(), channel_buffer_size, console.waiting.data() + console.waiting_count);
    console.waiting_count += console_out.filled;
    console_out.filled = 0;
}

// Puts every byte that waits, in the buffer and behind it, into the screen model.
void take_in_waiting_output() {
    if (!detail::screen_output_may_wait) return;
    collect_output();
    put_waiting_into_model();
}

bool all_sent() { return console.unsent.empty(); }

// Passes on what the terminal takes now of the bytes it has not taken.
void send_unsent() {
    if (all_sent() || console.host == nullptr) return;
    std::string_view rest(console.unsent);
    rest.remove_prefix(console.unsent_from);
    console.unsent_from += console.host->write_output(rest);
    if (console.unsent_from < console.unsent.size()) return;
    console.unsent.clear();
    console.unsent_from = 0;
    console.unsent_row_starts.clear();
}

void send(std::string_view bytes) {
    console.unsent.append(bytes);
    send_unsent();
}

// Gives up the whole rows of an update that the terminal has not taken (beyond `keep`
// bytes): the row it has begun is finished, and the next update repaints in place.
void give_up_rows_not_taken(std::size_t keep) {
    if (console.unsent.size() - console.unsent_from <= keep) return;
    const auto& starts = console.unsent_row_starts;
    auto cut = std::lower_bound(starts.begin(), starts.end(), console.unsent_from);
    if (cut == starts.end()) return;
    console.unsent.resize(*cut);
    console.unsent_row_starts.clear();
    console.view.forget();
    send_unsent();
}

// Makes an update and passes it on, once the terminal has taken the last one; while it has
// not, the model's changes wait and merge into the next update, and much of the last one
// that it has not taken is given up.
void refresh_view() {
    console.last_update = Clock::now();
    take_in_waiting_output();
    send_unsent();
    if (!all_sent()) {
        console.history_left_out = true;
        give_up_rows_not_taken(backlog_limit);
        return;
    }
    if (!detail::screen_output_may_wait) return;
    const std::string& bytes = console.view.update(console.screen, !console.history_left_out);
    console.history_left_out = false;
    if (bytes.empty()) return;
    console.unsent = bytes;
    console.unsent_row_starts = console.view.row_starts();
    send_unsent();
}

// Whole milliseconds from now until `when`, rounded up.
int milliseconds_until(Clock::time_point when) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count());
}

// Brings the terminal up to date and waits until it has taken every byte; what it has not
// taken of an update after settle_patience is given up and repainted in place. Returns early when
// a stop request or a break is pending, so that it can be acted on; at the end, once one is,
// waits only until the deadline (set then, when not set before).
void settle_view(bool at_end, std::optional<Clock::time_point>& deadline) {
    const Clock::time_point patience_end = Clock::now() + settle_patience;
    bool patient = true;
    for (;;) {
        if (all_sent()) {
            refresh_view();
            if (all_sent()) return;
        }
        bool hurry = detail::stop_requested || detail::break_pending;
        if (hurry && !at_end) return;
        if (hurry && !deadline) {
            deadline = Clock::now() + end_wait_limit;
            console.history_left_out = true;
        }
        if (patient && Clock::now() >= patience_end) {
            patient = false;
            console.history_left_out = true;
            give_up_rows_not_taken(0);
            continue;
        }
        int timeout_ms = -1;
        if (deadline) {
            timeout_ms = milliseconds_until(*deadline);
            if (timeout_ms <= 0) return;
        }
        if (patient) {
            int left = milliseconds_until(patience_end);
            if (timeout_ms < 0 || left < timeout_ms) timeout_ms = left;
        }
        OutputState state = console.host->wait_for_output_room(timeout_ms, !hurry);
        if (state == OutputState::gone) {
            console.unsent.clear();
            console.unsent_from = 0;
            console.unsent_row_starts.clear();
            return;
        }
        if (state == OutputState::interrupted && !at_end) detail::attend_signals();
        send_unsent();
    }
}

// The bytes that give the terminal back its whole window, passed on.
void release_terminal(bool at_end, std::optional<Clock::time_point>& deadline) {
    send(console.view.release(console.screen));
    settle_view(at_end, deadline);
}

// Brings the view to the window's size now: what was made for the old size and not taken
// yet is given up, and the next update repaints in place.
void follow_window_size() {
    give_up_rows_not_taken(0);
    WindowSize size = console.host->window_size();
    console.view.resize(size.columns, size.rows);
}

class KeyboardEntry final : public LineEntryDevice {
public:
    Key take_key() override {
        for (;;) {
            detail::attend_signals();
            // The break key's own keystroke waits in the type-ahead while the break is pending.
            if (detail::break_pending) return Key{key::ctrl_c, 0};
            if (!detail::type_ahead_waiting()) {
                detail::update_view();
                console.host->wait_for_input(-1);
                continue;
            }
            auto first = detail::take_type_ahead_byte();
            if (!first) continue;
            detail::TypeAheadKeyBytes more(*console.host);
            if (auto pressed = decode_key(*first, more, console.host->erase_character())) return *pressed;
        }
    }
    void after_key() override { check_break(); }
    void echo(std::uint8_t byte) override { detail::put_on_screen(byte); }
};

void open_console_channel(TextChannel& channel, ChannelState state, ChannelDevice device) {
    channel = TextChannel{};
    channel.state = state;
    channel.device = device;
}

}  // namespace

namespace detail {

bool screen_output_may_wait = false;

void attach_console(HostTerminal& host, int width, int height) {
    console.host = &host;
    console.screen.reset(width, height, colour_of_terminal_default);
    console.view.reset(width, height);
    console.last_update = Clock::now();
    console.last_type_ahead_look = Clock::time_point{};
    console.bytes_since_clock_check = 0;
    // Written once now, so that its memory is taken at the start, however long the output.
    console.waiting.fill(0);
    console.waiting_count = 0;
    console.unsent.clear();
    console.unsent_from = 0;
    console.unsent_row_starts.clear();
    console.history_left_out = false;
    attach_type_ahead(&host);
    screen_output_may_wait = false;
    open_console_channel(console_in, ChannelState::reading, ChannelDevice::keyboard);
    open_console_channel(console_out, ChannelState::writing, ChannelDevice::screen);
}

void detach_console() {
    console_in.state = ChannelState::closed;
    console_out.state = ChannelState::closed;
    console.host = nullptr;
    attach_type_ahead(nullptr);
}

const ScreenModel& console_screen() { return console.screen; }

void put_on_screen(std::uint8_t byte) {
    if (screen_output_may_wait) {
        take_in_waiting_output();
        console.screen.put_char(byte);
        return;
    }
    // Before the first clear the terminal's content is unknown: bytes go out as they come,
    // and the terminal acts on BEL, BS, CR and LF itself.
    if (console.host == nullptr) return;
    std::string bytes;
    if (byte == bel || byte == bs || byte == lf || byte == cr)
        bytes.push_back(static_cast<char>(byte));
    else
        TerminalView::append_glyph(bytes, byte);
    send(bytes);
}

namespace {

// console_out's buffered bytes put on the screen one by one, while they may not wait.
[[gnu::noinline]] void put_buffered_output_on_screen() {
    for (int i = 0; i < console_out.filled; ++i) put_on_screen(console_out.buffer[static_cast<std::size_t>(i)]);
    console_out.filled = 0;
}

// Every so many bytes shown: the type-ahead is looked at, and the view brought up to date or
// its unsent bytes passed on, when their time has come. Kept out of line, since most buffers
// pass without it.
[[gnu::noinline]] void look_at_clock() {
    console.bytes_since_clock_check = 0;
    const Clock::time_point now = Clock::now();
    if (now - console.last_type_ahead_look >= type_ahead_look_interval) {
        console.last_type_ahead_look = now;
        take_in_type_ahead_if_filling();
    }
    if (now - console.last_update >= update_interval)
        refresh_view();
    else
        send_unsent();
}

}  // namespace

void show_buffered_output() {
    console.bytes_since_clock_check += console_out.filled;
    if (screen_output_may_wait)
        collect_output();
    else
        put_buffered_output_on_screen();
    if (console.bytes_since_clock_check >= bytes_between_clock_checks) look_at_clock();
}

void show_console_output(TextChannel&) {
    show_buffered_output();
    if (break_pending) check_break();
}

void show_full_console_output(TextChannel&) {
    show_buffered_output();
    if (break_pending && !screen_output_may_wait) check_break();
}

void update_view() {
    std::optional<Clock::time_point> no_deadline;
    if (console.host != nullptr) settle_view(false, no_deadline);
}

void finish_view(bool promptly) {
    if (console.host == nullptr) return;
    std::optional<Clock::time_point> deadline;
    if (promptly) {
        deadline = Clock::now() + end_wait_limit;
        console.history_left_out = true;
    }
    take_in_waiting_output();
    give_up_rows_not_taken(backlog_limit);
    settle_view(true, deadline);
    release_terminal(true, deadline);
}

void discard_type_ahead() { discard_all_type_ahead(); }

void attend_console_events() {
    if (console.host == nullptr) return;
    if (suspend_requested) {
        suspend_requested = 0;
        std::optional<Clock::time_point> no_deadline;
        settle_view(false, no_deadline);
        release_terminal(false, no_deadline);
        console.host->suspend();
        follow_window_size();
    }
    if (continued) {
        continued = 0;
        console.host->enter_program_mode();
        follow_window_size();
    }
    if (resized) {
        resized = 0;
        follow_window_size();
    }
}

void read_typed_line_into(TextChannel& channel) {
    KeyboardEntry keyboard;
    read_typed_line(channel, keyboard);
}

}  // namespace detail

void clear_screen() {
    detail::attend_signals();
    take_in_waiting_output();
    console.screen.clear();
    detail::screen_output_may_wait = true;
}

bool key_waiting() { return detail::break_pending || detail::type_ahead_waiting(); }

void wait_for_key() {
    for (;;) {
        detail::attend_signals();
        if (key_waiting()) return;
        detail::update_view();
        if (console.host == nullptr) return;
        console.host->wait_for_input(-1);
    }
}

}  // namespace console_io
