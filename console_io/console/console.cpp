#include "console/console.hpp"

#include "channels/host_events.hpp"
#include "channels/text_channel.hpp"
#include "console/console_device.hpp"
#include "console/console_state.hpp"
#include "console/keyboard_device.hpp"
#include "console/output_pacing.hpp"
#include "console/output_queue.hpp"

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

std::optional<Console> attached_console;

Console::Console(HostTerminal& terminal, TextChannel& output_channel, int width, int height)
    : host(terminal), output(output_channel), unsent(width, height, terminal.now()), pacing(terminal.now()) {
    screen.reset(width, height, colour_of_terminal_default);
    // The window may be larger than the model (beyond 1000 columns or rows too): the view
    // must not take it to wrap where the model does.
    const WindowSize window = host.window_size();
    view.reset(width, height, window.columns, window.rows);
    position.reset();
    type_ahead.attach(&host);
}

void attach_console(HostTerminal& host, int width, int height) {
    start_run_state();
    attached_console.reset();
    attached_console.emplace(host, console_out, width, height);
    open_console_channel(console_in, ChannelState::reading, keyboard_device());
    open_console_channel(console_out, ChannelState::writing, screen_device());
}

void detach_console() {
    console_in.state = ChannelState::closed;
    console_out.state = ChannelState::closed;
    attached_console.reset();
}

const ScreenModel& console_screen() { return console().screen; }

}  // namespace detail

void clear_screen() {
    detail::attend_host_events();
    if (detail::run_ending() || !detail::console_attached()) return;
    detail::take_in_waiting_output();
    detail::console().screen.clear();
    detail::console().output_may_wait = true;
}

}  // namespace console_io
