// run_failure_line: the "Runtime error" line for an error number and a location.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run_failure.hpp"

namespace {

TEST(RunFailureLine, NumberAsThreeDigitsAndLocationAsUpperCaseHex) {
    const struct {
        std::uint16_t number;
        console_io::FailureLocation location;
        const char* line;
    } cases[] = {
        {2, {0x0000, 0x001F}, "Runtime error 002 at 0000:001F.\r\n"},
        {106, {0x0000, 0x0ABC}, "Runtime error 106 at 0000:0ABC.\r\n"},
        {150, {0x0000, 0x0000}, "Runtime error 150 at 0000:0000.\r\n"},
        {101, {0x1234, 0xBEEF}, "Runtime error 101 at 1234:BEEF.\r\n"},
        {255, {0xFFFF, 0xFFFF}, "Runtime error 255 at FFFF:FFFF.\r\n"},
        {256 + 2, {0x0000, 0x0001}, "Runtime error 002 at 0000:0001.\r\n"},
        {0xFF00 + 99, {0x0000, 0x000A}, "Runtime error 099 at 0000:000A.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(console_io::run_failure_line(c.number, c.location), c.line);
    }
}

}  // namespace
