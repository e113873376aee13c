// Internal: how fast the terminal takes bytes, learnt from the writes that meet its full
// buffer. A write that takes all it is given says nothing of the terminal's pace (a terminal's
// buffer takes kilobytes at once, however slowly it is read); once one meets a full buffer,
// every write after it takes what the terminal has read since the one before, and between two
// writes that meet a full buffer that is the terminal's pace.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "host/host_terminal.hpp"

namespace console_io::detail {

class TerminalPace {
public:
    // A write was given `asked` bytes at `now` and the terminal took `taken` of them.
    void wrote(std::size_t asked, std::size_t taken, Clock::time_point now);
    // Whether wrote needs the clock for a write that takes all it is given: only while the
    // terminal lags.
    bool lagging() const { return lag_.has_value(); }

    // Bytes a second the terminal read while writes met its full buffer, in this lag or in
    // the last one (if it ended lately), over at least a measure's shortest span; nothing
    // where the terminal kept up.
    std::optional<double> bytes_per_second(Clock::time_point now) const;
    // In a lag, at least this many bytes wait in the terminal's buffer: what the write that
    // first met it full took (the rest of it having been read since); 0 where it does not lag.
    std::size_t waiting_at_least() const { return lag_ ? lag_->filled_with : 0; }

private:
    // From a write that meets the full buffer to the next that takes all it is given.
    struct Lag {
        Clock::time_point from;
        std::size_t filled_with;
        // Taken by the writes after the first up to the last that met the buffer full, and when
        // that was.
        std::size_t taken_until_last_full = 0;
        Clock::time_point last_full;
        // The most one write took.
        std::size_t largest_take = 0;
        std::optional<double> bytes_per_second() const;
    };
    std::optional<Lag> lag_;
    // The pace of the last lag, and when it ended.
    std::optional<double> last_pace_;
    Clock::time_point last_pace_at_{};
};

}  // namespace console_io::detail
