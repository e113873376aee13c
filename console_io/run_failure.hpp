// The "Runtime error" line of a run that ends with a run-time failure.
#pragma once

#include <cstdint>
#include <string>

#include "run_frame.hpp"

namespace console_io {

// "Runtime error " + the low 8 bits of the number as three digits + " at " + the location
// as two groups of four upper-case hex digits joined by ":" + "." + CR LF.
std::string run_failure_line(std::uint16_t error_number, FailureLocation location);

}  // namespace console_io
