#include "keyboard_device.hpp"

#include <algorithm>
#include <optional>

#include "channel_device.hpp"
#include "console.hpp"
#include "console_parts.hpp"
#include "host_events.hpp"
#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "output_pacing.hpp"
#include "output_sender.hpp"
#include "type_ahead.hpp"

namespace console_io {

namespace detail {

namespace {

constexpr char position_query[] = "\x1b[6n";

// A wait for input until `when`: at least 1 ms, so that it never turns into a poll.
int wait_until(Clock::time_point when) { return std::max(1, milliseconds_until(when)); }

// Line entry that waits with nothing typed ahead asks where the cursor is, while the view
// does not know and the terminal answers.
void ask_position_if_unplaced() {
    ConsoleParts& parts = console_parts;
    const Clock::time_point now = parts.host->now();
    if (parts.view.placement_known() || !parts.position.may_ask(now) || !all_sent()) return;
    parts.position.asked(now, parts.view.reported_column(), parts.view.reported_column_if_rewrapped());
    send_loose(position_query);
}

// Takes the keystroke out as the position answer where it is one that fits; with `placing`,
// the view learns its placement from it. Whether it was taken.
bool answer_taken(const DecodedKey& stroke, bool placing = true) {
    ConsoleParts& parts = console_parts;
    if (!stroke.position) return false;
    const PositionQuery::Answer answer =
        parts.position.take_answer(*stroke.position, parts.host->window_size().rows, parts.host->now());
    if (placing && answer.row > 0) parts.view.cursor_reported(answer.row, answer.column);
    return answer.taken;
}

// Waits until the outstanding position answer has come or its time has passed, reading the
// keys that come meanwhile into the own type-ahead; stops reading when that is full. Returns
// at once when a stop request or a break is pending.
void wait_for_position_answer() {
    ConsoleParts& parts = console_parts;
    TerminalKeystrokes arriving(*parts.host, TerminalKeystrokes::Keeping::in_own_type_ahead);
    while (parts.position.outstanding() && !stop_requested && !break_pending) {
        parts.position.give_up_if_late(parts.host->now());
        if (!parts.position.outstanding()) return;
        attend_host_events();
        if (run_ending()) return;
        if (auto stroke = arriving.next()) {
            if (answer_taken(*stroke)) {
                arriving.take_back_last(stroke->behind_esc ? 1 : 0);
                return;
            }
            continue;
        }
        // The keys that keep coming wait in the terminal's queue, the answer behind them: the
        // next entry takes it out while the query is outstanding.
        if (arriving.full()) return;
        parts.host->wait_for_input(wait_until(parts.position.answer_due()));
    }
}

// Reads what arrives while a query is unanswered, taking its answer out, until the answer
// has come, its time has passed, or a keystroke that is no answer has come (true: that is the
// closing key). Once the closing key is taken (`key_taken`), every keystroke is read and
// dropped until then: a key can no longer reach the shell, and the answer must not.
bool read_while_unanswered(bool key_taken) {
    ConsoleParts& parts = console_parts;
    TerminalKeystrokes arriving(*parts.host, TerminalKeystrokes::Keeping::none);
    while (parts.position.unanswered(parts.host->now())) {
        attend_host_events();
        if (run_ending() || break_pending) return key_taken;
        if (auto stroke = arriving.next()) {
            // The closing line and the results have been painted since the query: the answer
            // places nothing. An Esc pressed just before it is the closing key.
            if (answer_taken(*stroke, false)) return key_taken || stroke->behind_esc;
            if (!key_taken) return true;
            continue;
        }
        update_view();
        parts.host->wait_for_input(wait_until(parts.position.late_answer_due()));
        parts.position.give_up_if_late(parts.host->now());
    }
    return key_taken;
}

class KeyboardEntry final : public LineEntryDevice {
public:
    std::optional<Key> take_key() override {
        ConsoleParts& parts = console_parts;
        for (;;) {
            attend_host_events();
            if (run_ending()) return std::nullopt;
            // The break key's own keystroke waits in the type-ahead while the break is pending.
            if (break_pending) return Key{key::ctrl_c, 0};
            parts.position.give_up_if_late(parts.host->now());
            if (!type_ahead_waiting()) {
                // Where the view is to learn from the answer where the cursor's row starts,
                // it asks before it paints, and paints once the answer has come or none
                // will.
                if (parts.view.row_start_unsure()) ask_position_if_unplaced();
                await_row_start(parts.view.row_start_unsure() && parts.position.may_place_later());
                update_view();
                await_row_start(false);
                if (!type_ahead_waiting()) ask_position_if_unplaced();
                int timeout_ms = -1;
                if (parts.position.outstanding())
                    timeout_ms = wait_until(parts.position.answer_due());
                else if (parts.view.row_start_unsure() && parts.position.may_place_later())
                    timeout_ms = wait_until(parts.position.next_query_allowed());
                parts.host->wait_for_input(timeout_ms);
                continue;
            }
            auto first = take_type_ahead_byte();
            if (!first) continue;
            const DecodedKey stroke = read_keystroke(*parts.host, *first);
            // Only while the query is outstanding is a keystroke of its form the answer; an Esc
            // pressed just before the terminal sent it is still the Esc.
            parts.position.give_up_if_late(parts.host->now());
            if (parts.position.outstanding() && answer_taken(stroke)) {
                if (stroke.behind_esc) return Key{key::esc, 0};
                continue;
            }
            if (stroke.key) return *stroke.key;
        }
    }
    bool after_key() override {
        mark_pending_break();
        return !run_ending();
    }
    void echo(std::uint8_t byte) override { put_on_screen(byte); }
};

class KeyboardDevice final : public ChannelDevice {
public:
    // The keyboard takes no output.
    void take_full_buffer(TextChannel& channel) override { channel.filled = 0; }
    void end_statement(TextChannel&) override {}
    void refill(TextChannel& channel) override {
        KeyboardEntry keyboard;
        read_typed_line(channel, keyboard);
        wait_for_position_answer();
    }
};

KeyboardDevice keyboard;

}  // namespace

ChannelDevice& keyboard_device() { return keyboard; }

}  // namespace detail

bool key_waiting() { return detail::break_pending || detail::type_ahead_waiting(); }

void wait_for_key() {
    detail::ConsoleParts& parts = detail::console_parts;
    for (;;) {
        detail::attend_host_events();
        if (detail::run_ending()) return;
        if (detail::break_pending || detail::own_type_ahead_waiting()) break;
        if (parts.host == nullptr) return;
        // While a query is unanswered, what arrives is read, so that its answer never reaches
        // the shell; the first key that is no answer is the closing key.
        if (parts.position.unanswered(parts.host->now())) {
            if (detail::read_while_unanswered(false)) break;
            continue;
        }
        // Otherwise the key is left where it is, for the shell.
        if (key_waiting()) return;
        detail::update_view();
        parts.host->wait_for_input(-1);
    }
    // The closing key is taken (read above, or while the last entry awaited the answer): the
    // answer, when still to come, is taken out before the run ends.
    if (parts.host != nullptr && !detail::break_pending) detail::read_while_unanswered(true);
}

}  // namespace console_io
