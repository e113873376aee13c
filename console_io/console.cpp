#include "console.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "byte_codes.hpp"
#include "console_device.hpp"
#include "console_view_state.hpp"
#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "position_query.hpp"
#include "run_frame.hpp"
#include "signal_flags.hpp"
#include "terminal_view.hpp"
#include "text_channel.hpp"
#include "type_ahead.hpp"

namespace console_io {

namespace {

using Moment = TerminalView::Moment;

// While output flows, the view is brought up to date at least this often.
constexpr auto update_interval = std::chrono::milliseconds(1000 / 30);
// Bytes shown, or read from a file, between two looks at the clock, so that the clock costs
// nothing per value.
constexpr int bytes_between_clock_checks = 2048;
// While output flows, the terminal's input queue is looked at (one ioctl) at most this often:
// keys typed by hand take seconds to fill half of it, and output at full speed would
// otherwise pay a system call every few kilobytes.
constexpr auto type_ahead_look_interval = std::chrono::milliseconds(1);
constexpr std::uint8_t colour_of_terminal_default = 0x07;
// What the terminal has not taken of an update when the next one is due, or at the end, is
// given up beyond this (whole rows): the next update then shows the newest rows instead.
constexpr std::size_t backlog_limit = 4096;
// The end of a stop request or a break waits this long at most for the terminal, in all.
constexpr auto end_wait_limit = std::chrono::milliseconds(50);
// A wait for the terminal to take an update gives up its rows not taken after this long:
// a slow link would otherwise take seconds over a long history.
constexpr auto settle_patience = std::chrono::milliseconds(500);
// A terminal that has taken some bytes reports room only once nearly all are gone (a pty does
// so below 256 waiting bytes): while it is slow, the wait tries again this often.
constexpr int output_retry_ms = 10;
// What goes out before the first clear, as it comes (the break's "^C" at most).
constexpr std::size_t loose_bytes_room = 256;
constexpr char position_query[] = "\x1b[6n";

struct Console {
    HostTerminal* host = nullptr;
    ScreenModel screen;
    TerminalView view;
    Clock::time_point last_update{};
    Clock::time_point last_type_ahead_look{};
    int bytes_since_clock_check = 0;
    // Bytes the terminal has not taken yet: first loose_bytes, then the last update's bytes
    // update[update_sent..update_end).
    std::string loose_bytes;
    const std::string* update = nullptr;
    std::size_t update_sent = 0;
    std::size_t update_end = 0;
    detail::PositionQuery position;
    // Line entry waits for the answer that tells the view where the cursor's row starts.
    bool row_start_awaited = false;
};

Console console;

// Puts the waiting output onto the model's screen. Shown while it may wait, output waits in
// the model as one piece, so that it can skip what would scroll off the screen and its
// history before anyone sees it; the rows that scroll off are kept only while the next update
// can still send them.
void put_waiting_into_model() { console.screen.take_in_output(console.view.history_room(console.screen)); }

// Moves console_out's buffered bytes behind the waiting output; takes the waiting output
// into the model first when there is no room for them.
void collect_output() {
    if (console.screen.output_waiting() + console_out.filled > ScreenModel::most_output_waiting)
        put_waiting_into_model();
    static_assert(channel_buffer_size == ScreenModel::output_block);
    console.screen.add_output_block(console_out.buffer.data(), console_out.filled);
    console_out.filled = 0;
}

// Puts every byte that waits, in the buffer and behind it, into the screen model.
void take_in_waiting_output() {
    if (!detail::screen_output_may_wait) return;
    collect_output();
    put_waiting_into_model();
}

bool all_sent() { return console.loose_bytes.empty() && console.update_sent == console.update_end; }

void forget_unsent() {
    console.loose_bytes.clear();
    console.update_sent = console.update_end = 0;
}

// Passes on what the terminal takes now of the bytes it has not taken.
void send_unsent() {
    if (console.host == nullptr) return;
    if (!console.loose_bytes.empty()) {
        const std::size_t taken = console.host->write_output(console.loose_bytes);
        console.loose_bytes.erase(0, taken);
        if (!console.loose_bytes.empty()) return;
    }
    if (console.update_sent == console.update_end) return;
    const std::string_view rest(console.update->data() + console.update_sent, console.update_end - console.update_sent);
    console.update_sent += console.host->write_output(rest);
}

void send_loose(std::string_view bytes) {
    console.loose_bytes.append(bytes);
    send_unsent();
}

// Gives up the whole rows of an update that the terminal has not taken (beyond `keep`
// bytes): the row it has begun is finished, and the next update shows the newest rows.
void give_up_rows_not_taken(std::size_t keep) {
    if (console.update_end - console.update_sent <= keep) return;
    const std::size_t cut = console.view.row_start_at_or_after(console.update_sent);
    if (cut >= console.update_end) return;
    console.view.left_at(cut);
    console.update_end = cut;
}

// Makes an update and passes it on, once the terminal has taken the last one; while it has
// not, the model's changes wait and merge into the next update, and much of the last one
// that it has not taken is given up.
void refresh_view(Moment moment) {
    console.last_update = console.host->now();
    take_in_waiting_output();
    send_unsent();
    if (!all_sent()) {
        give_up_rows_not_taken(backlog_limit);
        return;
    }
    if (!detail::screen_output_may_wait) return;
    if (moment == Moment::before_wait && console.view.seals_next(console.screen)) console.screen.form_skipped_rows();
    if (console.view.row_start_unsure() && !console.row_start_awaited) console.view.settle_row_start();
    const std::string& bytes = console.view.update(console.screen, moment);
    console.screen.keep_cursor_row();
    console.update = &bytes;
    console.update_sent = 0;
    console.update_end = bytes.size();
    send_unsent();
}

// Whole milliseconds from now until `when`, rounded up.
int milliseconds_until(Clock::time_point when) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - console.host->now()).count());
}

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

// Brings the terminal up to date and waits until it has taken every byte, as `patience` says.
// Returns early when a stop request or a break is pending, so that it can be acted on, but at
// the end.
void settle_view(Patience patience, std::optional<Clock::time_point>& deadline) {
    const bool at_end = patience == Patience::at_end;
    const Clock::time_point patience_end = console.host->now() + settle_patience;
    bool patient = true;
    for (;;) {
        if (all_sent()) {
            refresh_view(Moment::before_wait);
            if (all_sent()) return;
        }
        bool hurry = detail::stop_requested || detail::break_pending;
        if (hurry && !at_end) return;
        if (hurry && !deadline) {
            deadline = console.host->now() + end_wait_limit;
            console.view.leave_rows_out();
        }
        if (patient && console.host->now() >= patience_end) {
            if (patience == Patience::within_patience) return;
            // A terminal this slow gets the newest rows only from here on.
            patient = false;
            console.view.leave_rows_out();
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
        if (timeout_ms < 0 || timeout_ms > output_retry_ms) timeout_ms = output_retry_ms;
        OutputState state = console.host->wait_for_output_room(timeout_ms, !hurry);
        if (state == OutputState::gone) {
            forget_unsent();
            return;
        }
        if (state == OutputState::interrupted && !at_end) detail::attend_signals();
        send_unsent();
    }
}

void settle_view(Patience patience) {
    std::optional<Clock::time_point> no_deadline;
    if (console.host != nullptr) settle_view(patience, no_deadline);
}

// Brings the view to the window's size now: what was made for the old size and not taken
// yet is not sent.
void follow_window_size() {
    const WindowSize size = console.host->window_size();
    console.view.resize(size.columns, size.rows, all_sent() ? ~std::size_t{0} : console.update_sent);
    console.update_end = console.update_sent;
    console.position.window_resized();
}

// Line entry that waits with nothing typed ahead asks where the cursor is, while the view
// does not know and the terminal answers.
void ask_position_if_unplaced() {
    const Clock::time_point now = console.host->now();
    if (console.view.placement_known() || !console.position.may_ask(now) || !all_sent()) return;
    console.position.asked(now, console.view.reported_column(), console.view.reported_column_if_rewrapped());
    send_loose(position_query);
}

// The view learns its placement from an answer that fits.
void take_answer_place(const detail::PositionQuery::Answer& answer) {
    if (answer.row > 0) console.view.cursor_reported(answer.row, answer.column);
}

// Takes the outstanding position answer out of the input when it begins with `first`, the
// next byte of the type-ahead.
bool take_position_answer(std::uint8_t first) {
    if (first != key::esc || !console.position.outstanding()) return false;
    detail::TypeAheadKeyBytes more(*console.host);
    const detail::PositionQuery::Answer answer = console.position.take_answer(more, console.host->window_size().rows);
    take_answer_place(answer);
    return answer.taken;
}

// Waits until the outstanding position answer has come or its time has passed, so that it
// never reaches what reads the terminal after this line entry. Keys that come meanwhile stay
// in the type-ahead, in order.
void wait_for_position_answer() {
    while (console.position.outstanding() && !detail::stop_requested && !detail::break_pending) {
        console.position.give_up_if_late(console.host->now());
        if (!console.position.outstanding()) return;
        detail::attend_signals();
        if (auto byte = detail::take_terminal_byte()) {
            if (*byte == key::esc) {
                detail::TerminalKeyBytes more(*console.host);
                const detail::PositionQuery::Answer answer =
                    console.position.take_answer(more, console.host->window_size().rows);
                take_answer_place(answer);
                if (answer.taken) return;
                detail::keep_in_type_ahead(*byte);
                more.keep_given_back();
            } else {
                detail::keep_in_type_ahead(*byte);
            }
            continue;
        }
        console.host->wait_for_input(std::max(1, milliseconds_until(console.position.answer_due())));
    }
}

class KeyboardEntry final : public LineEntryDevice {
public:
    Key take_key() override {
        for (;;) {
            detail::attend_signals();
            // The break key's own keystroke waits in the type-ahead while the break is pending.
            if (detail::break_pending) return Key{key::ctrl_c, 0};
            console.position.give_up_if_late(console.host->now());
            if (!detail::type_ahead_waiting()) {
                // Where the view is to learn from the answer where the cursor's row starts,
                // it asks before it paints, and paints once the answer has come or none
                // will.
                if (console.view.row_start_unsure()) ask_position_if_unplaced();
                console.row_start_awaited = console.view.row_start_unsure() && console.position.may_place_later();
                detail::update_view();
                console.row_start_awaited = false;
                if (!detail::type_ahead_waiting()) ask_position_if_unplaced();
                int timeout_ms = -1;
                if (console.position.outstanding())
                    timeout_ms = std::max(1, milliseconds_until(console.position.answer_due()));
                else if (console.view.row_start_unsure() && console.position.may_place_later())
                    timeout_ms = std::max(1, milliseconds_until(console.position.next_query_allowed()));
                console.host->wait_for_input(timeout_ms);
                continue;
            }
            auto first = detail::take_type_ahead_byte();
            if (!first) continue;
            if (take_position_answer(*first)) continue;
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
    console.last_update = host.now();
    console.last_type_ahead_look = host.now() - type_ahead_look_interval;
    console.bytes_since_clock_check = 0;
    console.loose_bytes.clear();
    console.loose_bytes.reserve(loose_bytes_room);
    console.update = nullptr;
    console.update_sent = console.update_end = 0;
    console.position.reset();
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
    if (byte == bel || byte == bs || byte == lf || byte == cr) {
        const char control = static_cast<char>(byte);
        send_loose(std::string_view(&control, 1));
        return;
    }
    TerminalView::append_glyph(console.loose_bytes, byte);
    send_unsent();
}

namespace {

// console_out's buffered bytes put on the screen one by one, while they may not wait.
[[gnu::noinline]] void put_buffered_output_on_screen() {
    for (int i = 0; i < console_out.filled; ++i) put_on_screen(console_out.buffer[static_cast<std::size_t>(i)]);
    console_out.filled = 0;
}

// Every so many bytes shown or read: the type-ahead is looked at, and the view brought up to
// date or its unsent bytes passed on, when their time has come. Kept out of line, since most
// buffers pass without it.
[[gnu::noinline]] void look_at_clock() {
    console.bytes_since_clock_check = 0;
    const Clock::time_point now = console.host->now();
    if (now - console.last_type_ahead_look >= type_ahead_look_interval) {
        console.last_type_ahead_look = now;
        take_in_type_ahead_if_filling();
    }
    if (now - console.last_update >= update_interval)
        refresh_view(Moment::flowing);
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

void update_view() { settle_view(Patience::until_taken); }

void show_before_blocking() {
    if (screen_output_may_wait) settle_view(Patience::within_patience);
}

void note_file_bytes_read(int count) {
    if (console.host == nullptr || !screen_output_may_wait) return;
    console.bytes_since_clock_check += count;
    if (console.bytes_since_clock_check >= bytes_between_clock_checks) look_at_clock();
}

void finish_view(bool promptly) {
    if (console.host == nullptr) return;
    std::optional<Clock::time_point> deadline;
    if (promptly) {
        deadline = console.host->now() + end_wait_limit;
        console.view.leave_rows_out();
    }
    take_in_waiting_output();
    give_up_rows_not_taken(backlog_limit);
    settle_view(Patience::at_end, deadline);
}

void discard_type_ahead() { discard_all_type_ahead(); }

void attend_console_events() {
    if (console.host == nullptr) return;
    if (suspend_requested) {
        suspend_requested = 0;
        settle_view(Patience::until_taken);
        console.host->suspend();
        follow_window_size();
        console.view.repaint_whole();
    }
    if (continued) {
        continued = 0;
        console.host->enter_program_mode();
        follow_window_size();
        console.view.repaint_whole();
    }
    if (resized) {
        resized = 0;
        follow_window_size();
    }
}

void read_typed_line_into(TextChannel& channel) {
    KeyboardEntry keyboard;
    read_typed_line(channel, keyboard);
    wait_for_position_answer();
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
    if (console.host != nullptr) wait_for_position_answer();
    for (;;) {
        detail::attend_signals();
        if (key_waiting()) return;
        detail::update_view();
        if (console.host == nullptr) return;
        console.host->wait_for_input(-1);
    }
}

}  // namespace console_io
