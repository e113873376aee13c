// The frame of every run: start-up, the check after every statement, the run-time failure
// with its "Runtime error" line, and the end of the program, the only place that ends a run:
// a break or a stop request met elsewhere marks the run's end, which the next check or the
// end acts on.
#pragma once

#include <cstdint>
#include <source_location>

#include "channels/text_channel.hpp"
#include "run/program_help.hpp"
#include "run/run_failure.hpp"

namespace console_io {

// A sole argument --help or --version is answered first, on standard output, and the program
// ends there (see answer_help_or_version); other arguments are ignored. Then zeroes the run
// state, saves the terminal settings and the signal dispositions, sets the terminal's mode,
// takes the terminal's character set from the locale and opens console_in and console_out. Writes nothing, reads
// nothing. Without a controlling terminal it writes one line to standard error and exits with 1.
void start_program(int argc, const char* const argv[], const ProgramHelp& help);

// Ends the run once it is marked as ending (a break, with "^C", or a stop request: 255), or
// else stops it as a RunFailure when an error number is pending. The location's second number
// is the source line of the call, so every check site has its own fixed value.
inline void check_io(std::source_location site = std::source_location::current());

// The orderly stop with a run-time error number; writes the "Runtime error" line at the end.
[[noreturn]] void stop_with_failure(std::uint16_t error_number, FailureLocation location);

// The end of the run: closes the console channels (showing what is buffered and marking a
// pending break), restores the terminal and the signal dispositions, exits with the low
// 8 bits of exit_status. A run marked as ending ends as the mark says, whatever the status and
// the location: a break discards the type-ahead and shows "^C" and a line end; a break or a
// stop request ends with 255 and no "Runtime error" line.
[[noreturn]] void end_program(std::uint16_t exit_status);

namespace detail {

[[noreturn]] void stop_at_check(std::source_location site);

}  // namespace detail

inline void check_io(std::source_location site) {
    if (pending_io_error != 0 || detail::run_ending()) detail::stop_at_check(site);
}

}  // namespace console_io
