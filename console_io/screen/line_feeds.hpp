// Internal: counting the line feeds of output at the speed of a count.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/byte_codes.hpp"

namespace console_io {

// How many LF bytes bytes[0..count) hold, or, once that passes `enough`, how many the bytes
// looked at so far do. Sixteen lanes of byte counters, a loop of fixed length that the
// compiler turns into vector compares and adds, emptied before they can overflow; the last
// few bytes one by one.
inline int line_feeds_in(const std::uint8_t* bytes, int count, int enough) {
    constexpr int lanes = 16;
    constexpr int rounds_per_emptying = 255;
    int feeds = 0;
    int at = 0;
    while (count - at >= lanes && feeds <= enough) {
        std::array<std::uint8_t, lanes> in_lane{};
        const int rounds = std::min(rounds_per_emptying, (count - at) / lanes);
        for (int round = 0; round < rounds; ++round, at += lanes)
            for (int lane = 0; lane < lanes; ++lane)
                in_lane[static_cast<std::size_t>(lane)] = static_cast<std::uint8_t>(
                    in_lane[static_cast<std::size_t>(lane)] + (bytes[at + lane] == detail::lf));
        for (std::uint8_t lane_feeds : in_lane) feeds += lane_feeds;
    }
    for (; at < count && feeds <= enough; ++at) feeds += bytes[at] == detail::lf;
    return feeds;
}

}  // namespace console_io
