// The "Runtime error" line of a run that ends with a run-time failure.
#pragma once

#include <cstdint>
#include <string>

namespace console_io {

// Where the failing statement stands: 0000 and the fixed value of its check site.
struct FailureLocation {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

// "Runtime error " + the low 8 bits of the number as three digits + " at " + the location
// as two groups of four upper-case hex digits joined by ":" + "." + CR LF.
std::string run_failure_line(std::uint16_t error_number, FailureLocation location);

}  // namespace console_io
