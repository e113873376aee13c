#include "run/run_failure.hpp"

#include <cstdio>
#include <string>

namespace console_io {

std::string run_failure_line(std::uint16_t error_number, FailureLocation location) {
    char line[40];
    int length = std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\r\n",
                               static_cast<unsigned>(error_number & 0xFF), static_cast<unsigned>(location.segment),
                               static_cast<unsigned>(location.offset));
    return std::string(line, static_cast<std::size_t>(length));
}

}  // namespace console_io
