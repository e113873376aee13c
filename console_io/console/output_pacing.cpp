#include "console/output_pacing.hpp"

#include <chrono>

#include "channels/channel_device.hpp"
#include "channels/host_events.hpp"
#include "console/console_state.hpp"
#include "console/output_queue.hpp"
#include "console/output_sender.hpp"
#include "keyboard/type_ahead.hpp"
#include "text/byte_codes.hpp"

namespace console_io::detail {

namespace {

// While output flows, the view is brought up to date at least this often.
constexpr auto update_interval = std::chrono::milliseconds(1000 / 30);
// Bytes shown, or read from a file, between two looks at the clock, so that the clock costs
// nothing per value.
constexpr int bytes_between_clock_checks = 2048;
// While output flows, the terminal's input queue is looked at (one ioctl) at most this often:
// keys typed by hand take seconds to fill half of it, and output at full speed would
// otherwise pay a system call every few kilobytes.
constexpr auto type_ahead_look_interval = std::chrono::milliseconds(1);

// The channel's buffered bytes put on the screen one by one, while they may not wait.
void put_buffered_output_on_screen(TextChannel& channel) {
    for (int i = 0; i < channel.filled; ++i) put_on_screen(channel.buffer[static_cast<std::size_t>(i)]);
    channel.filled = 0;
}

// Every so many bytes shown or read: the type-ahead is looked at, and the view brought up to
// date or its unsent bytes passed on, when their time has come.
void look_at_clock() {
    Console& c = console();
    c.pacing.bytes_since_clock_check = 0;
    const Clock::time_point now = c.host.now();
    if (now - c.pacing.last_type_ahead_look >= type_ahead_look_interval) {
        c.pacing.last_type_ahead_look = now;
        c.type_ahead.take_in_if_filling();
    }
    if (now - last_update_time() >= update_interval)
        refresh_view(TerminalView::Moment::flowing);
    else
        send_unsent();
}

// Counts bytes shown or read toward the next look at the clock.
void count_toward_clock(int bytes) {
    Pacing& pacing = console().pacing;
    pacing.bytes_since_clock_check += bytes;
    if (pacing.bytes_since_clock_check >= bytes_between_clock_checks) look_at_clock();
}

class ScreenDevice final : public ChannelDevice {
public:
    void take_full_buffer(TextChannel& channel) const override {
        show_buffered_output(channel);
        if (!console().output_may_wait) mark_pending_break();
    }
    void end_statement(TextChannel& channel) const override {
        if (console().output_may_wait && !break_pending) return;
        show_buffered_output(channel);
        mark_pending_break();
    }
    // The screen gives no bytes to read.
    void refill(TextChannel&) const override {}
};

const ScreenDevice screen;

}  // namespace

Pacing::Pacing(Clock::time_point now) : last_type_ahead_look(now - type_ahead_look_interval) {}

const ChannelDevice& screen_device() { return screen; }

void show_buffered_output(TextChannel& channel) {
    const int bytes = channel.filled;
    if (console().output_may_wait)
        queue_buffered_output(channel);
    else
        put_buffered_output_on_screen(channel);
    count_toward_clock(bytes);
}

void put_on_screen(std::uint8_t byte) {
    if (!console_attached()) return;
    if (console().output_may_wait) {
        take_in_waiting_output();
        console().screen.put_char(byte);
        return;
    }
    // Before the first clear the terminal's content is unknown: bytes go out as they come,
    // and the terminal acts on BEL, BS, CR and LF itself.
    if (byte == bel || byte == bs || byte == lf || byte == cr) {
        const char control = static_cast<char>(byte);
        send_loose(std::string_view(&control, 1));
        return;
    }
    send_loose_glyph(byte);
}

void note_file_bytes_read(int count) {
    if (!console_attached() || !console().output_may_wait) return;
    count_toward_clock(count);
}

void close_console_output() {
    if (console_attached()) {
        if (console_out.state == ChannelState::writing) show_buffered_output(console_out);
        console_out.state = ChannelState::closed;
    }
    mark_pending_break();
}

}  // namespace console_io::detail
