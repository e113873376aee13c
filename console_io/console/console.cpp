#include "console/console.hpp"

#include "channels/host_events.hpp"
#include "channels/text_channel.hpp"
#include "console/console_device.hpp"
#include "console/console_parts.hpp"
#include "console/console_view_state.hpp"
#include "console/keyboard_device.hpp"
#include "console/output_pacing.hpp"
#include "console/output_queue.hpp"
#include "console/output_sender.hpp"
#include "keyboard/type_ahead.hpp"

namespace console_io {

namespace {

constexpr std::uint8_t colour_of_terminal_default = 0x07;

void open_console_channel(TextChannel& channel, ChannelState state, ChannelDevice& device) {
    channel = TextChannel{};
    channel.state = state;
    channel.device = &device;
}

}  // namespace

namespace detail {

ConsoleParts console_parts;
bool screen_output_may_wait = false;

void attach_console(HostTerminal& host, int width, int height) {
    ConsoleParts& parts = console_parts;
    parts.host = &host;
    parts.screen.reset(width, height, colour_of_terminal_default);
    // The window may be larger than the model (beyond 1000 columns or rows too): the view
    // must not take it to wrap where the model does.
    const WindowSize window = host.window_size();
    parts.view.reset(width, height, window.columns, window.rows);
    parts.position.reset();
    reset_sender();
    reset_pacing();
    type_ahead().attach(&host);
    screen_output_may_wait = false;
    open_console_channel(console_in, ChannelState::reading, keyboard_device());
    open_console_channel(console_out, ChannelState::writing, screen_device());
}

void detach_console() {
    console_in.state = ChannelState::closed;
    console_out.state = ChannelState::closed;
    console_parts.host = nullptr;
    type_ahead().attach(nullptr);
}

const ScreenModel& console_screen() { return console_parts.screen; }

}  // namespace detail

void clear_screen() {
    detail::attend_host_events();
    if (detail::run_ending()) return;
    detail::take_in_waiting_output();
    detail::console_parts.screen.clear();
    detail::screen_output_may_wait = true;
}

}  // namespace console_io
