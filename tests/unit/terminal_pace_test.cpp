// TerminalPace: the terminal's pace from the writes that meet its full buffer, and nothing
// from those that take all they are given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "console/terminal_pace.hpp"

namespace {

using namespace std::chrono_literals;
using console_io::Clock;
using console_io::detail::TerminalPace;

struct Write {
    std::chrono::milliseconds at;
    std::size_t asked;
    std::size_t taken;
};

struct Case {
    const char* name;
    std::vector<Write> writes;
    std::chrono::milliseconds asked_at;
    std::optional<double> bytes_per_second;
    std::size_t waiting_at_least;
};

TEST(TerminalPace, ComesFromTheWritesThatMeetAFullBuffer) {
    const Case cases[] = {
        {"writes taken whole say nothing",
         {{0ms, 5000, 5000}, {10ms, 5000, 5000}, {40ms, 5000, 5000}},
         50ms,
         std::nullopt,
         0},
        {"one full buffer, no measure yet", {{0ms, 90000, 12000}}, 10ms, std::nullopt, 12000},
        {"a measure too short",
         {{0ms, 90000, 12000}, {10ms, 78000, 100}, {20ms, 77900, 100}},
         20ms,
         std::nullopt,
         12000},
        // 100 bytes every 10 ms after the write that filled it; the largest piece not counted.
        {"a slow reader",
         {{0ms, 90000, 12000}, {10ms, 78000, 100}, {20ms, 77900, 100}, {30ms, 77800, 100}, {40ms, 77700, 100}},
         40ms,
         300 / 0.040,
         12000},
        // The buffer passes a piece on before its reader has read it.
        {"a piece made room at once",
         {{0ms, 90000, 12000}, {10ms, 78000, 3584}, {40ms, 74416, 100}},
         40ms,
         100 / 0.040,
         12000},
        // Caught up: the lag's pace holds for a while, and no bytes wait in a buffer that took
        // a write whole.
        {"a lag that ended",
         {{0ms, 90000, 12000}, {10ms, 78000, 100}, {20ms, 77900, 100}, {40ms, 77800, 100}, {50ms, 700, 700}},
         1s,
         200 / 0.040,
         0},
        {"a lag that ended long ago",
         {{0ms, 90000, 12000}, {10ms, 78000, 100}, {20ms, 77900, 100}, {40ms, 77800, 100}, {50ms, 700, 700}},
         10s,
         std::nullopt,
         0},
        // A terminal that reads at once: the whole update goes within a few milliseconds.
        {"a fast reader", {{0ms, 90000, 17000}, {1ms, 73000, 17000}, {2ms, 56000, 56000}}, 3ms, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalPace pace;
        const Clock::time_point start{};
        for (const Write& write : c.writes) pace.wrote(write.asked, write.taken, start + write.at);
        const std::optional<double> found = pace.bytes_per_second(start + c.asked_at);
        ASSERT_EQ(found.has_value(), c.bytes_per_second.has_value());
        if (found) {
            EXPECT_NEAR(*found, *c.bytes_per_second, 1.0);
        }
        EXPECT_EQ(pace.waiting_at_least(), c.waiting_at_least);
    }
}

}  // namespace
