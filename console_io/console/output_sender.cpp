#include "console/output_sender.hpp"

#include <string>
#include <utility>

#include "console/console_state.hpp"
#include "console/output_queue.hpp"
#include "host/signal_flags.hpp"

namespace console_io::detail {

namespace {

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

void forget_unsent() {
    Unsent& unsent = console().unsent;
    unsent.loose_bytes.clear();
    unsent.update_sent = unsent.update_end = 0;
}

// A write of the bytes to the terminal, its pace learnt from it: what the terminal took.
std::size_t write_to_terminal(std::string_view bytes) {
    HostTerminal& host = console().host;
    TerminalPace& pace = console().unsent.pace;
    const std::size_t taken = host.write_output(bytes);
    if (taken < bytes.size() || pace.lagging()) pace.wrote(bytes.size(), taken, host.now());
    return taken;
}

// Gives up the rows of an update not sent yet that begin at or after that byte of it: the
// next update shows the newest rows.
void give_up_rows_from(std::size_t at) {
    Unsent& unsent = console().unsent;
    const std::size_t cut = unsent.update.row_start_at_or_after(at);
    if (cut >= unsent.update_end) return;
    console().view.left_at(unsent.update, cut);
    unsent.update_end = cut;
}

// Gives up the whole rows of an update that the terminal has not taken (beyond `keep`
// bytes): the row it has begun is finished, and the next update shows the newest rows.
void give_up_rows_not_taken(std::size_t keep) {
    const Unsent& unsent = console().unsent;
    if (unsent.update_end - unsent.update_sent <= keep) return;
    give_up_rows_from(unsent.update_sent);
}

// Gives up the rows of an update that begin `keep` bytes or more after what the terminal has
// taken: the next update shows the newest rows.
void give_up_rows_beyond(std::size_t keep) { give_up_rows_from(console().unsent.update_sent + keep); }

// The bytes a terminal that lags reads from now until `when`, beyond those waiting in its
// buffer already; nothing where its pace is not known.
std::optional<std::size_t> bytes_read_by(Clock::time_point when) {
    const TerminalPace& pace = console().unsent.pace;
    const Clock::time_point now = console().host.now();
    const std::optional<double> bytes_per_second = pace.bytes_per_second(now);
    if (!bytes_per_second || when <= now) return bytes_per_second ? std::optional<std::size_t>{0} : std::nullopt;
    const double read = *bytes_per_second * std::chrono::duration<double>(when - now).count() -
                        static_cast<double>(pace.waiting_at_least());
    return read > 0 ? static_cast<std::size_t>(read) : 0;
}

}  // namespace

int milliseconds_until(Clock::time_point when) {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - console().host.now()).count());
}

Unsent::Unsent(int width, int height, Clock::time_point now)
    : update(TerminalView::update_room(width, height)), last_update(now) {
    loose_bytes.reserve(loose_bytes_room);
}

bool all_sent() {
    const Unsent& unsent = console().unsent;
    return unsent.loose_bytes.empty() && unsent.update_sent == unsent.update_end;
}

void send_unsent() {
    if (!console_attached()) return;
    Unsent& unsent = console().unsent;
    if (!unsent.loose_bytes.empty()) {
        const std::size_t taken = write_to_terminal(unsent.loose_bytes);
        unsent.loose_bytes.erase(0, taken);
        if (!unsent.loose_bytes.empty()) return;
    }
    if (unsent.update_sent == unsent.update_end) return;
    const std::string_view rest(unsent.update.bytes().data() + unsent.update_sent,
                                unsent.update_end - unsent.update_sent);
    unsent.update_sent += write_to_terminal(rest);
}

void send_loose(std::string_view bytes) {
    console().unsent.loose_bytes.append(bytes);
    send_unsent();
}

void send_loose_glyph(std::uint8_t byte) {
    console().view.append_glyph(console().unsent.loose_bytes, byte);
    send_unsent();
}

void refresh_view(TerminalView::Moment moment) {
    Console& c = console();
    Unsent& unsent = c.unsent;
    unsent.last_update = c.host.now();
    take_in_waiting_output();
    send_unsent();
    if (!all_sent()) {
        give_up_rows_not_taken(backlog_limit);
        return;
    }
    if (!c.output_may_wait) return;
    // A terminal that lagged lately gets before a wait only the newest rows that scrolled off
    // that it reads within half the patience, so that the screen's rows reach it within it.
    if (moment == TerminalView::Moment::before_wait) {
        if (const std::optional<double> pace = unsent.pace.bytes_per_second(c.host.now()))
            c.view.send_scrolled_rows_within(
                static_cast<std::size_t>(*pace * std::chrono::duration<double>(settle_patience).count() / 2));
    }
    unsent.update = c.view.update(c.screen, moment, unsent.row_start_awaited, std::move(unsent.update));
    unsent.update_sent = 0;
    unsent.update_end = unsent.update.bytes().size();
    send_unsent();
}

Clock::time_point last_update_time() { return console().unsent.last_update; }

void await_row_start(bool awaited) { console().unsent.row_start_awaited = awaited; }

void resize_view(WindowSize size) {
    Unsent& unsent = console().unsent;
    console().view.resize(size.columns, size.rows, unsent.update, all_sent() ? ~std::size_t{0} : unsent.update_sent);
    unsent.update_end = unsent.update_sent;
}

SettleWait::SettleWait(Patience patience, std::optional<Clock::time_point> deadline)
    : patience_(patience), deadline_(deadline), patience_end_(console().host.now() + settle_patience) {}

bool SettleWait::run() {
    Console& c = console();
    const bool at_end = patience_ == Patience::at_end;
    if (woken_) {
        woken_ = false;
        send_unsent();
    }
    for (;;) {
        if (all_sent()) {
            refresh_view(TerminalView::Moment::before_wait);
            if (all_sent()) return true;
        }
        bool hurry = stop_requested || break_pending;
        if (hurry && !at_end) return true;
        if (hurry && !deadline_) {
            deadline_ = c.host.now() + end_wait_limit;
            c.view.leave_rows_out();
        }
        // Once the terminal's pace shows that it will not read all of the update within the
        // patience, the rows it would not read by then are given up now, not at its end.
        if (patient_) {
            if (const std::optional<std::size_t> readable = bytes_read_by(patience_end_))
                give_up_rows_beyond(*readable);
        }
        if (patient_ && c.host.now() >= patience_end_) {
            if (patience_ == Patience::within_patience) return true;
            // A terminal this slow gets the newest rows only from here on.
            patient_ = false;
            c.view.leave_rows_out();
            give_up_rows_not_taken(0);
            continue;
        }
        int timeout_ms = -1;
        if (deadline_) {
            timeout_ms = milliseconds_until(*deadline_);
            if (timeout_ms <= 0) return true;
        }
        if (patient_) {
            int left = milliseconds_until(patience_end_);
            if (timeout_ms < 0 || left < timeout_ms) timeout_ms = left;
        }
        if (timeout_ms < 0 || timeout_ms > output_retry_ms) timeout_ms = output_retry_ms;
        OutputState state = c.host.wait_for_output_room(timeout_ms, !hurry);
        if (state == OutputState::gone) {
            forget_unsent();
            return true;
        }
        if (state == OutputState::interrupted && !at_end) {
            woken_ = true;
            return false;
        }
        send_unsent();
    }
}

void finish_view(bool promptly) {
    if (!console_attached()) return;
    Console& c = console();
    std::optional<Clock::time_point> deadline;
    if (promptly) {
        deadline = c.host.now() + end_wait_limit;
        c.view.leave_rows_out();
    }
    take_in_waiting_output();
    give_up_rows_not_taken(backlog_limit);
    SettleWait(Patience::at_end, deadline).run();
}

}  // namespace console_io::detail
