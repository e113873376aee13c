#include "console/terminal_pace.hpp"

#include <algorithm>

namespace console_io::detail {

namespace {

// Spans shorter than this give no pace: a few writes' worth of what a slow terminal reads.
constexpr auto shortest_measure = std::chrono::milliseconds(30);
// The pace of a lag that ended this long ago no longer holds: the terminal kept up since.
constexpr auto pace_holds_for = std::chrono::seconds(5);

}  // namespace

void TerminalPace::wrote(std::size_t asked, std::size_t taken, Clock::time_point now) {
    if (taken < asked) {
        if (!lag_) {
            // The bytes this write took filled the buffer; what the next ones take was read.
            lag_ = Lag{now, taken, 0, now, 0};
            return;
        }
        lag_->taken_until_last_full += taken;
        lag_->largest_take = std::max(lag_->largest_take, taken);
        lag_->last_full = now;
        return;
    }
    if (!lag_) return;
    // The terminal has caught up.
    if (const std::optional<double> pace = lag_->bytes_per_second()) {
        last_pace_ = pace;
        last_pace_at_ = now;
    }
    lag_.reset();
}

std::optional<double> TerminalPace::Lag::bytes_per_second() const {
    if (last_full - from < shortest_measure) return std::nullopt;
    // A terminal's buffer makes room in pieces, some before its reader has read them (a
    // pseudo-terminal passes kilobytes on from one stage to the next): the largest piece is
    // not counted as read.
    const std::size_t read = taken_until_last_full - std::min(largest_take, taken_until_last_full);
    return static_cast<double>(read) / std::chrono::duration<double>(last_full - from).count();
}

std::optional<double> TerminalPace::bytes_per_second(Clock::time_point now) const {
    if (lag_) {
        if (const std::optional<double> pace = lag_->bytes_per_second()) return pace;
    }
    if (last_pace_ && now - last_pace_at_ <= pace_holds_for) return last_pace_;
    return std::nullopt;
}

}  // namespace console_io::detail
