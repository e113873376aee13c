// Writing the two tallies to the screen.
#pragma once

#include "tally_tables.hpp"

namespace tally {

// Writes four lines to console_out: the inner heading directly followed by inner_run_count,
// every inner run as "text:size, " on one line, then the same for the outer runs.
void print_tallies(const LineText& inner_heading, const LineText& outer_heading);

}  // namespace tally
