/*
 * Follows one cursor query from asking to its end: asked records the expected columns and the
 * resize count, and take_answer or give_up_if_late closes it. Giving up sets silent_, which blocks
 * further queries until reset.
 */
#include "position_query.hpp"

#include <array>
#include <cstddef>

namespace console_io::detail {

void PositionQuery::reset() { *this = PositionQuery{}; }

bool PositionQuery::may_ask(Clock::time_point now) const {
    // asked_before_ lets the first query out without measuring from an asked_at_ that was never
    // set.
    return !outstanding_ && !silent_ && (!asked_before_ || now - asked_at_ >= least_interval);
}

void PositionQuery::asked(Clock::time_point now, int column, int other_column) {
    outstanding_ = true;
    asked_before_ = true;
    asked_at_ = now;
    column_ = column;
    other_column_ = other_column;
    resizes_when_asked_ = resizes_;
}

void PositionQuery::give_up_if_late(Clock::time_point now) {
    if (!outstanding_ || now < answer_due()) return;
    outstanding_ = false;
    silent_ = true;
}

PositionQuery::Answer PositionQuery::take_answer(KeyByteSource& more, int window_rows) {
    if (!outstanding_) return {};
    // ESC [ row ; column R, each number of at most four digits.
    std::array<std::uint8_t, 12> taken{};
    std::size_t count = 0;
    int numbers[2] = {0, 0};
    int digits = 0;
    int field = 0;
    const auto give_back = [&] {
        while (count > 0) more.put_back(taken[--count]);
        return Answer{};
    };
    for (;;) {
        auto byte = more.next_byte_within(key_sequence_timeout_ms);
        if (!byte) return give_back();
        taken[count++] = *byte;
        if (count == 1) {
            if (*byte != '[') return give_back();
        } else if (*byte >= '0' && *byte <= '9' && digits < 4) {
            numbers[field] = numbers[field] * 10 + (*byte - '0');
            ++digits;
        } else if (*byte == ';' && field == 0 && digits > 0) {
            field = 1;
            digits = 0;
        } else if (*byte == 'R' && field == 1 && digits > 0) {
            break;
        } else {
            return give_back();
        }
        // The longest accepted form, "[", four digits, ";", four digits and "R", has 11 bytes, so
        // this only guards the array's bound.
        if (count == taken.size()) return give_back();
    }
    const int row = numbers[0];
    const int column = numbers[1];
    // With column_ 5, "[12;5R" gives row 12, while "[1;2R" goes back as a key.
    const bool column_fits = column == column_ || (other_column_ != 0 && column == other_column_);
    if (!column_fits || row < 1 || row > window_rows) return give_back();
    outstanding_ = false;
    // Still taken, so that the late answer is not decoded as keys, but row 0 places nothing.
    if (resizes_when_asked_ != resizes_) return {true, 0, 0};
    return {true, row, column};
}

}  // namespace console_io::detail
