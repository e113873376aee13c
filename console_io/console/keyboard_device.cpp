#include "console/keyboard_device.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "channels/channel_device.hpp"
#include "channels/host_events.hpp"
#include "console/console_events.hpp"
#include "console/console_state.hpp"
#include "console/output_pacing.hpp"
#include "console/output_sender.hpp"
#include "host/terminal_charset.hpp"
#include "keyboard/line_editor.hpp"
#include "keyboard/type_ahead.hpp"

namespace console_io {

namespace detail {

namespace {

constexpr char position_query[] = "\x1b[6n";

// A wait for input until `when`: at least 1 ms, so that it never turns into a poll.
int wait_until(Clock::time_point when) { return std::max(1, milliseconds_until(when)); }

// What becomes of a keystroke's bytes in the own type-ahead once the decoder has them.
enum class Fed : std::uint8_t {
    taken,  // taken out
    kept,   // left in their place, for line entry to decode again
};

// A keystroke read from the own type-ahead.
struct Keystroke {
    DecodedKey decoded;
    int place = 0;   // where its first byte is (was, once taken out) in the own type-ahead
    int length = 0;  // the bytes that belong to it
    // It ended for want of a further byte in time, or before a byte that is no part of it.
    bool cut = false;
};

// Reads the next byte of a keystroke onto the end of the own type-ahead once it comes, by the
// deadline: whether it came. The wait runs to its deadline whatever wakes it.
bool read_byte_by(HostTerminal& host, TypeAhead& typed, Clock::time_point deadline) {
    for (;;) {
        if (typed.read_terminal_byte()) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - host.now()).count();
        if (left <= 0) return false;
        const InputState state = host.wait_for_input(static_cast<int>(left));
        if (state == InputState::timeout || state == InputState::gone) return false;
    }
}

// The keystroke that begins at the place in the own type-ahead, decoded from the bytes there
// and, where they run out, from bytes read from the terminal onto its end, as take_keystroke
// reads them. Nothing when its first byte does not wait, or when its bytes are kept and the
// own type-ahead fills before it ends (what it read stays there).
std::optional<Keystroke> read_keystroke_at(HostTerminal& host, TypeAhead& typed, const TerminalCharset& charset,
                                           int place, Fed fed) {
    KeyDecoder decoder(host.erase_character(), charset);
    Keystroke stroke;
    stroke.place = place;
    int at = place;
    for (;;) {
        if (at == typed.size()) {
            if (fed == Fed::kept && typed.full()) return std::nullopt;
            const bool first = stroke.length == 0;
            const bool came =
                first ? typed.read_terminal_byte()
                      : read_byte_by(host, typed, host.now() + std::chrono::milliseconds(key_sequence_timeout_ms));
            if (!came && first) return std::nullopt;
            if (!came) {
                decoder.end();
                stroke.cut = true;
                break;
            }
        }
        const TypedByte byte = typed[at];
        const KeyProgress progress = decoder.feed(byte.byte);
        if (progress == KeyProgress::ended_before) {
            stroke.cut = true;
            break;
        }
        ++stroke.length;
        if (fed == Fed::taken)
            typed.remove(at);
        else
            ++at;
        if (progress == KeyProgress::complete) break;
        if (byte.ends_keystroke) {
            decoder.end();
            break;
        }
    }
    stroke.decoded = decoder.decoded();
    return stroke;
}

// The keystrokes of the terminal's input queue, read one at a time as they arrive, past what
// the own type-ahead held when the reader began: for the waits that look for the position
// answer among typed keys. Kept in the own type-ahead, with the ends that time or the byte
// behind them decided marked, or taken out again once decoded. It keeps where its keystrokes
// begin in the own type-ahead; one that does not keep them takes a byte read behind the last,
// no part of it, out again when it ends.
class TerminalKeystrokes {
public:
    enum class Keeping : std::uint8_t { in_own_type_ahead, none };

    TerminalKeystrokes(HostTerminal& host, TypeAhead& typed, const TerminalCharset& charset, Keeping keeping)
        : host_(host), typed_(typed), charset_(charset), keeping_(keeping), start_(typed.size()), next_(start_) {}
    ~TerminalKeystrokes() {
        if (keeping_ == Keeping::none) typed_.cut_to(start_);
    }
    TerminalKeystrokes(const TerminalKeystrokes&) = delete;
    TerminalKeystrokes& operator=(const TerminalKeystrokes&) = delete;

    // The next keystroke, when its first byte waits; nothing when none waits and, when they
    // are kept, once the own type-ahead is full (the rest stays in the terminal's queue, and a
    // keystroke cut there is read on by whoever takes the type-ahead next).
    std::optional<Keystroke> next() {
        const bool keep = keeping_ == Keeping::in_own_type_ahead;
        std::optional<Keystroke> stroke =
            read_keystroke_at(host_, typed_, charset_, next_, keep ? Fed::kept : Fed::taken);
        if (stroke && keep) {
            next_ += stroke->length;
            // Decoded again from the own type-ahead, the keystroke ends where it ended now.
            if (stroke->cut) typed_[next_ - 1].ends_keystroke = true;
        }
        return stroke;
    }
    // Whether keystrokes kept have filled the own type-ahead, so that no more are read.
    bool full() const { return keeping_ == Keeping::in_own_type_ahead && typed_.full(); }
    // Takes the keystroke last read, a whole one, back out of the own type-ahead, but for its
    // first `kept` bytes, which then end a keystroke of their own.
    void take_back_last(const Keystroke& last, int kept) {
        if (keeping_ != Keeping::in_own_type_ahead) return;
        next_ = last.place + kept;
        typed_.cut_to(next_);
        if (kept > 0) typed_[next_ - 1].ends_keystroke = true;
    }

private:
    HostTerminal& host_;
    TypeAhead& typed_;
    const TerminalCharset& charset_;
    Keeping keeping_;
    int start_;  // the place in the own type-ahead where the first keystroke read begins
    int next_;   // where the next one begins
};

// Line entry that waits with nothing typed ahead asks where the cursor is, while the view
// does not know and the terminal answers.
void ask_position_if_unplaced() {
    Console& c = console();
    const Clock::time_point now = c.host.now();
    if (c.view.placement_known() || !c.position.may_ask(now) || !all_sent()) return;
    if (c.type_ahead.waiting()) return;
    c.position.asked(now, c.view.reported_column(), c.view.reported_column_if_rewrapped());
    send_loose(position_query);
}

// Takes the keystroke out as the position answer where it is one that fits; with `placing`,
// the view learns its placement from it. Whether it was taken.
bool answer_taken(const DecodedKey& stroke, bool placing = true) {
    Console& c = console();
    if (!stroke.position) return false;
    const PositionQuery::Answer answer =
        c.position.take_answer(*stroke.position, c.host.window_size().rows, c.host.now());
    if (placing && answer.row > 0) c.view.cursor_reported(answer.row, answer.column);
    return answer.taken;
}

// Waits until the outstanding position answer has come or its time has passed, reading the
// keys that come meanwhile into the own type-ahead; stops reading when that is full. Returns
// at once when a stop request or a break is pending.
void wait_for_position_answer() {
    Console& c = console();
    TerminalKeystrokes arriving(c.host, c.type_ahead, c.charset, TerminalKeystrokes::Keeping::in_own_type_ahead);
    while (c.position.outstanding() && !stop_requested && !break_pending) {
        c.position.give_up_if_late(c.host.now());
        if (!c.position.outstanding()) return;
        attend_host_events();
        if (run_ending()) return;
        if (auto stroke = arriving.next()) {
            if (answer_taken(stroke->decoded)) {
                arriving.take_back_last(*stroke, stroke->decoded.behind_esc ? 1 : 0);
                return;
            }
            continue;
        }
        // The keys that keep coming wait in the terminal's queue, the answer behind them: the
        // next entry takes it out while the query is outstanding.
        if (arriving.full()) return;
        c.host.wait_for_input(wait_until(c.position.answer_due()));
    }
}

// Brings the terminal up to date before a wait for a key, as update_view does; but where it
// does not take the update at once (it lags, or has stopped taking output) and a key waits
// already, the key is not held up: false then.
bool update_view_unless_typed_ahead() {
    if (all_sent()) refresh_view(TerminalView::Moment::before_wait);
    if (all_sent()) return true;
    if (console().type_ahead.waiting()) return false;
    update_view();
    return true;
}

// Brings the view up to date and waits until a key is typed, asking where the cursor is
// first where the view is to learn it: whether a byte waits in the terminal's queue then.
bool await_typed_byte() {
    Console& c = console();
    // Where the view is to learn from the answer where the cursor's row starts, it asks before
    // it paints, and paints once the answer has come or none will.
    if (c.view.row_start_unsure()) ask_position_if_unplaced();
    await_row_start(c.view.row_start_unsure() && c.position.may_place_later());
    const bool updated = update_view_unless_typed_ahead();
    await_row_start(false);
    if (!updated) return true;
    ask_position_if_unplaced();
    int timeout_ms = -1;
    if (c.position.outstanding())
        timeout_ms = wait_until(c.position.answer_due());
    else if (c.view.row_start_unsure() && c.position.may_place_later())
        timeout_ms = wait_until(c.position.next_query_allowed());
    return c.host.wait_for_input(timeout_ms) == InputState::ready;
}

class KeyboardEntry final : public LineEntryDevice {
public:
    std::optional<Key> take_key() override {
        Console& c = console();
        for (;;) {
            attend_host_events();
            if (run_ending()) return std::nullopt;
            // The break key's own keystroke waits in the type-ahead while the break is pending.
            if (break_pending) return Key{key::ctrl_c, 0};
            c.position.give_up_if_late(c.host.now());
            if (c.type_ahead.size() == 0 && !await_typed_byte()) continue;
            const std::optional<DecodedKey> stroke = take_keystroke(c.host, c.type_ahead, c.charset);
            if (!stroke) continue;
            // Only while the query is outstanding is a keystroke of its form the answer; an Esc
            // pressed just before the terminal sent it is still the Esc.
            if (c.position.outstanding() && answer_taken(*stroke)) {
                if (stroke->behind_esc) return Key{key::esc, 0};
                continue;
            }
            if (stroke->key) return *stroke->key;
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
    void take_full_buffer(TextChannel& channel) const override { channel.filled = 0; }
    void end_statement(TextChannel&) const override {}
    void refill(TextChannel& channel) const override {
        KeyboardEntry keyboard;
        read_typed_line(channel, keyboard);
        wait_for_position_answer();
    }
};

const KeyboardDevice keyboard;

}  // namespace

const ChannelDevice& keyboard_device() { return keyboard; }

bool read_while_unanswered(bool key_taken) {
    Console& c = console();
    TerminalKeystrokes arriving(c.host, c.type_ahead, c.charset, TerminalKeystrokes::Keeping::none);
    while (c.position.unanswered(c.host.now())) {
        attend_host_events();
        if (run_ending() || break_pending) return key_taken;
        if (auto stroke = arriving.next()) {
            // The closing line and the results have been painted since the query: the answer
            // places nothing. An Esc pressed just before it is the closing key.
            if (answer_taken(stroke->decoded, false)) return key_taken || stroke->decoded.behind_esc;
            if (!key_taken) return true;
            continue;
        }
        update_view();
        c.host.wait_for_input(wait_until(c.position.late_answer_due()));
        c.position.give_up_if_late(c.host.now());
    }
    return key_taken;
}

std::optional<DecodedKey> take_keystroke(HostTerminal& host, TypeAhead& typed, const TerminalCharset& charset) {
    const std::optional<Keystroke> stroke = read_keystroke_at(host, typed, charset, 0, Fed::taken);
    if (!stroke) return std::nullopt;
    return stroke->decoded;
}

}  // namespace detail

}  // namespace console_io
