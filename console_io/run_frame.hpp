// The frame of every run: start-up, the check after every statement, the run-time failure
// with its "Runtime error" line, the break key and the end of the program.
#pragma once

#include <cstdint>
#include <source_location>

#include "program_help.hpp"
#include "run_failure.hpp"
#include "text_channel.hpp"

namespace console_io {

// A sole argument --help or --version is answered first, on standard output, and the program
// ends there (see answer_help_or_version); other arguments are ignored. Then zeroes the run
// state, saves the terminal settings and the signal dispositions, sets the terminal's mode,
// takes the terminal's character set from the locale and opens console_in and console_out. Writes nothing, reads
// nothing. Without a controlling terminal it writes one line to standard error and exits with 1.
void start_program(int argc, const char* const argv[], const ProgramHelp& help);

// Stops the run as a RunFailure when an error number is pending. The location's second
// number is the source line of the call, so every check site has its own fixed value.
inline void check_io(std::source_location site = std::source_location::current());

// The orderly stop with a run-time error number; writes the "Runtime error" line at the end.
[[noreturn]] void stop_with_failure(std::uint16_t error_number, FailureLocation location);

// The end of the run: closes the console channels (showing what is buffered and acting on a
// pending break), restores the terminal and the signal dispositions, exits with the low
// 8 bits of exit_status.
[[noreturn]] void end_program(std::uint16_t exit_status);

// Acts on a pending break request: discards the type-ahead, shows "^C" and a line end and
// ends the run with 255. Does nothing when no break is pending.
void check_break();

namespace detail {

[[noreturn]] void stop_at_check(std::source_location site);

// Acts on a stop request, a suspension or a resize that a signal has announced, if any. A
// stop request ends the run here with 255.
void attend_signals();

}  // namespace detail

inline void check_io(std::source_location site) {
    if (pending_io_error != 0) detail::stop_at_check(site);
}

}  // namespace console_io
