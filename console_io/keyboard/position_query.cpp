#include "keyboard/position_query.hpp"

namespace console_io::detail {

void PositionQuery::reset() { *this = PositionQuery{}; }

bool PositionQuery::may_ask(Clock::time_point now) const {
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
    late_ = true;
}

bool PositionQuery::unanswered(Clock::time_point now) const {
    return (outstanding_ || late_) && now < late_answer_due();
}

PositionQuery::Answer PositionQuery::take_answer(PositionForm form, int window_rows, Clock::time_point now) {
    give_up_if_late(now);
    if (!unanswered(now)) return {};
    const bool column_fits = form.column == column_ || (other_column_ != 0 && form.column == other_column_);
    if (!column_fits || form.row < 1 || form.row > window_rows) return {};
    const bool places = outstanding_ && resizes_when_asked_ == resizes_;
    outstanding_ = false;
    late_ = false;
    if (!places) return {true, 0, 0};
    return {true, form.row, form.column};
}

}  // namespace console_io::detail
