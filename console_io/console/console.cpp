#include "console/console.hpp"

#include "channels/host_events.hpp"
#include "channels/text_channel.hpp"
#include "console/console_device.hpp"
#include "console/console_events.hpp"
#include "console/console_state.hpp"
#include "console/keyboard_device.hpp"
#include "console/output_pacing.hpp"
#include "console/output_queue.hpp"

namespace console_io {

namespace {

constexpr std::uint8_t colour_of_terminal_default = 0x07;

void open_console_channel(TextChannel& channel, ChannelState state, const ChannelDevice& device) {
    channel = TextChannel{};
    channel.state = state;
    channel.device = &device;
}

void open_console_channels() {
    open_console_channel(console_in, ChannelState::reading, detail::keyboard_device());
    open_console_channel(console_out, ChannelState::writing, detail::screen_device());
}

}  // namespace

namespace detail {

std::optional<Console> attached_console;

Console::Console(const PosixTerminal* kept, HostTerminal* other_host, int width, int height,
                 const TerminalCharset& terminal_charset)
    : controlling_terminal(kept != nullptr ? std::optional<PosixTerminal>(*kept) : std::nullopt),
      host(kept != nullptr ? *controlling_terminal : *other_host),
      charset(terminal_charset),
      unsent(width, height, host.now()),
      pacing(host.now()) {
    screen.reset(width, height, colour_of_terminal_default);
    // The window may be larger than the model (beyond 1000 columns or rows too): the view
    // must not take it to wrap where the model does.
    const WindowSize window = host.window_size();
    view.reset(width, height, window.columns, window.rows, charset);
    position.reset();
    type_ahead.attach(&host);
}

Console::Console(HostTerminal& other_host, int width, int height, const TerminalCharset& terminal_charset)
    : Console(nullptr, &other_host, width, height, terminal_charset) {}

Console::Console(const PosixTerminal& opened, const TerminalCharset& terminal_charset)
    : Console(&opened, nullptr, opened.width(), opened.height(), terminal_charset) {}

void attach_console(HostTerminal& host, int width, int height, const TerminalCharset& charset) {
    start_run_state();
    attached_console.reset();
    attached_console.emplace(host, width, height, charset);
    open_console_channels();
}

void attach_console(const PosixTerminal& opened, const TerminalCharset& charset) {
    start_run_state();
    attached_console.reset();
    attached_console.emplace(opened, charset);
    open_console_channels();
}

void detach_console() {
    console_in.state = ChannelState::closed;
    console_out.state = ChannelState::closed;
    if (console_attached() && console().controlling_terminal) console().controlling_terminal->close();
    attached_console.reset();
}

const ScreenModel& console_screen() { return console().screen; }

bool console_output_may_wait() { return console_attached() && console().output_may_wait; }

}  // namespace detail

void clear_screen() {
    detail::attend_host_events();
    if (detail::run_ending() || !detail::console_attached()) return;
    detail::take_in_waiting_output();
    detail::console().screen.clear();
    detail::console().output_may_wait = true;
}

bool key_waiting() {
    return detail::break_pending || (detail::console_attached() && detail::console().type_ahead.waiting());
}

void wait_for_key() {
    if (!detail::console_attached()) return;
    detail::Console& c = detail::console();
    for (;;) {
        detail::attend_host_events();
        if (detail::run_ending()) return;
        if (detail::break_pending || c.type_ahead.size() > 0) break;
        // While a query is unanswered, what arrives is read, so that its answer never reaches
        // the shell; the first key that is no answer is the closing key.
        if (c.position.unanswered(c.host.now())) {
            if (detail::read_while_unanswered(false)) break;
            continue;
        }
        // Otherwise the key is left where it is, for the shell.
        if (key_waiting()) return;
        detail::update_view();
        c.host.wait_for_input(-1);
    }
    // The closing key is taken (read above, or while the last entry awaited the answer): the
    // answer, when still to come, is taken out before the run ends.
    if (!detail::break_pending) detail::read_while_unanswered(true);
}

}  // namespace console_io
