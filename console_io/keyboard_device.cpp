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

// Takes a position answer from the bytes after an ESC, where they make one; the view learns
// its placement from one that fits. Whether the bytes were taken.
bool answer_taken(KeyByteSource& more) {
    ConsoleParts& parts = console_parts;
    const PositionQuery::Answer answer = parts.position.take_answer(more, parts.host->window_size().rows);
    if (answer.row > 0) parts.view.cursor_reported(answer.row, answer.column);
    return answer.taken;
}

// Takes the outstanding position answer out of the input when it begins with `first`, the
// next byte of the type-ahead.
bool take_position_answer(std::uint8_t first) {
    if (first != key::esc || !console_parts.position.outstanding()) return false;
    TypeAheadKeyBytes more(*console_parts.host);
    return answer_taken(more);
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
            if (take_position_answer(*first)) continue;
            TypeAheadKeyBytes more(*parts.host);
            if (auto pressed = decode_key(*first, more, parts.host->erase_character())) return *pressed;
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

void wait_for_position_answer() {
    ConsoleParts& parts = console_parts;
    while (parts.position.outstanding() && !stop_requested && !break_pending) {
        parts.position.give_up_if_late(parts.host->now());
        if (!parts.position.outstanding()) return;
        attend_host_events();
        if (run_ending()) return;
        if (auto byte = take_terminal_byte()) {
            if (*byte == key::esc) {
                TerminalKeyBytes more(*parts.host);
                if (answer_taken(more)) return;
                keep_in_type_ahead(*byte);
                more.keep_given_back();
            } else {
                keep_in_type_ahead(*byte);
            }
            continue;
        }
        parts.host->wait_for_input(wait_until(parts.position.answer_due()));
    }
}

}  // namespace detail

bool key_waiting() { return detail::break_pending || detail::type_ahead_waiting(); }

void wait_for_key() {
    if (detail::console_parts.host != nullptr) detail::wait_for_position_answer();
    for (;;) {
        detail::attend_host_events();
        if (detail::run_ending() || key_waiting()) return;
        detail::update_view();
        if (detail::console_parts.host == nullptr) return;
        detail::console_parts.host->wait_for_input(-1);
    }
}

}  // namespace console_io
