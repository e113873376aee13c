#include "run/run_frame.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "channels/run_end_mark.hpp"
#include "channels/text_channel.hpp"
#include "console/console_device.hpp"
#include "console/console_state.hpp"
#include "console/output_pacing.hpp"
#include "console/output_sender.hpp"
#include "host/posix_terminal.hpp"
#include "host/signal_flags.hpp"
#include "host/terminal_charset.hpp"
#include "run/run_failure.hpp"
#include "run/standard_output.hpp"
#include "text/byte_codes.hpp"

namespace console_io {

namespace {

constexpr std::uint16_t status_break_or_stop = 255;
// No terminal, or not enough memory.
constexpr int status_failed_start = 1;

// A start-up that cannot go on: one line on standard error, after the program's name. Formed
// without taking memory, which may have run out.
[[noreturn]] void fail_at_start(std::string_view reason) {
    std::array<char, 256> message{};
    const std::string_view name = program_invocation_short_name;
    const std::size_t name_length = std::min(name.size(), message.size() - reason.size());
    std::copy_n(name.data(), name_length, message.data());
    std::copy(reason.begin(), reason.end(), message.data() + name_length);
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, message.data(), name_length + reason.size());
    std::exit(status_failed_start);
}

// What operator new calls, instead of throwing bad_alloc, while the console's memory is taken:
// the exception object itself needs memory, which may have run out as well. The terminal has
// only been opened and read, nothing of it changed: the exit closes it.
[[noreturn]] void fail_for_want_of_memory() { fail_at_start(": not enough memory\n"); }

// Clears the break request, throws away the type-ahead and shows "^C" and a line end
// straight on the screen.
void acknowledge_break() {
    detail::break_pending = 0;
    detail::console().type_ahead.discard_all();
    for (std::uint8_t byte : {std::uint8_t{'^'}, std::uint8_t{'C'}, detail::cr, detail::lf})
        detail::put_on_screen(byte);
}

// The end steps. A run marked as ending, also by a break found while console_out is closed,
// ends with 255 and no "Runtime error" line, as a second pass of the end would.
[[noreturn]] void finish(std::uint16_t exit_status, std::optional<FailureLocation> failure_location) {
    using detail::RunEndMark;
    // The end of a stop request or a break comes at once, even when the terminal has stopped
    // taking output.
    const bool asked_to_stop = detail::break_pending || detail::stop_requested;
    console_in.state = ChannelState::closed;
    detail::close_console_output();
    if (detail::run_ending()) {
        exit_status = status_break_or_stop;
        failure_location.reset();
    }
    if (detail::run_end_mark == RunEndMark::break_key) acknowledge_break();
    detail::finish_view(asked_to_stop || detail::run_ending());
    // The terminal closed with the console: its settings are put back.
    detail::detach_console();
    if (failure_location) detail::write_to_standard_output(run_failure_line(exit_status, *failure_location));
    std::exit(exit_status & 0xFF);
}

}  // namespace

void start_program(int argc, const char* const argv[], const ProgramHelp& help) {
    detail::answer_help_or_version(argc, argv, help);
    PosixTerminal terminal;
    if (!terminal.open()) fail_at_start(": no terminal: start it from a terminal window\n");
    const TerminalCharset charset = charset_of_locale();
    // All the console's memory is taken now, before the terminal is changed, so that nothing
    // runs out later. The console keeps the terminal from here on.
    const std::new_handler previous_handler = std::set_new_handler(fail_for_want_of_memory);
    detail::attach_console(terminal, charset);
    std::set_new_handler(previous_handler);
    detail::console().controlling_terminal->take();
}

namespace detail {

void stop_at_check(std::source_location site) {
    if (run_ending()) finish(status_break_or_stop, std::nullopt);
    stop_with_failure(pending_io_error, FailureLocation{0, static_cast<std::uint16_t>(site.line() & 0xFFFF)});
}

}  // namespace detail

void stop_with_failure(std::uint16_t error_number, FailureLocation location) { finish(error_number, location); }

void end_program(std::uint16_t status) { finish(status, std::nullopt); }

}  // namespace console_io
