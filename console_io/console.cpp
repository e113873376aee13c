#include "console.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "byte_codes.hpp"
#include "console_device.hpp"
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
constexpr std::uint8_t colour_of_terminal_default = 0x07;

struct Console {
    HostTerminal* host = nullptr;
    ScreenModel screen;
    TerminalView view;
    Clock::time_point last_update{};
    int bytes_since_clock_check = 0;
    // Output shown while it may wait, not yet taken into the model. Taken in as one piece,
    // the model can skip what would scroll off the screen before anyone sees it.
    std::array<std::uint8_t, 512 * channel_buffer_size> waiting{};
    int waiting_count = 0;
};

Console console;

// Moves console_out's buffered bytes behind the waiting output; takes the waiting output
// into the model first when there is no room for them.
void collect_output() {
    if (console.waiting_count + console_out.filled > static_cast<int>(console.waiting.size())) {
        console.screen.put_chars(console.waiting.data(), console.waiting_count);
        console.waiting_count = 0;
    }
    std::copy_n(console_out.buffer.data(), console_out.filled, console.waiting.data() + console.waiting_count);
    console.waiting_count += console_out.filled;
    console_out.filled = 0;
}

// Puts every byte that waits, in the buffer and behind it, into the screen model.
void take_in_waiting_output() {
    if (!detail::screen_output_may_wait) return;
    collect_output();
    console.screen.put_chars(console.waiting.data(), console.waiting_count);
    console.waiting_count = 0;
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
    console.bytes_since_clock_check = 0;
    console.waiting_count = 0;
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

ScreenModel& console_screen() {
    take_in_waiting_output();
    return console.screen;
}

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
    console.host->write_output(bytes);
}

void show_buffered_output() {
    console.bytes_since_clock_check += console_out.filled;
    if (screen_output_may_wait) {
        collect_output();
    } else {
        for (int i = 0; i < console_out.filled; ++i) put_on_screen(console_out.buffer[static_cast<std::size_t>(i)]);
        console_out.filled = 0;
    }
    if (console.bytes_since_clock_check >= bytes_between_clock_checks) {
        console.bytes_since_clock_check = 0;
        take_in_type_ahead_if_filling();
        if (Clock::now() - console.last_update >= update_interval) update_view();
    }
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
    console.last_update = Clock::now();
    take_in_waiting_output();
    if (console.host == nullptr) return;
    const std::string& bytes = console.view.update(console.screen);
    if (!bytes.empty()) console.host->write_output(bytes);
}

void discard_type_ahead() { discard_all_type_ahead(); }

void attend_console_events() {
    if (console.host == nullptr) return;
    if (suspend_requested) {
        suspend_requested = 0;
        update_view();
        console.host->suspend();
        console.view.forget();
    }
    if (continued) {
        continued = 0;
        console.host->enter_program_mode();
        console.view.forget();
    }
    if (resized) {
        resized = 0;
        console.view.forget();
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
