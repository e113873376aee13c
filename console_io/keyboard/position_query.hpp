// Internal: asking the terminal where its cursor is (ESC [ 6 n) and taking its answer
// (ESC [ row ; column R) out of the typed input, so that the view learns in which window row
// the model's rows stand after a resize.
//
// One query at a time, at most one per update interval, and only while line entry waits with
// nothing typed ahead. An answer is taken only while a query is outstanding and only when its
// column is the one where the view put the cursor and its row lies within the window; any
// other bytes are keys (ESC [ 1 ; 2 R is Shift+F3 too). A terminal that leaves a query
// unanswered for a second is asked nothing more; its answer may still come over a slow link,
// and the closing wait takes it out for a while longer (late_answer_limit), so that it never
// reaches the shell.
#pragma once

#include <cstdint>

#include "host/host_terminal.hpp"
#include "keyboard/key_decoder.hpp"

namespace console_io::detail {

class PositionQuery {
public:
    static constexpr auto answer_limit = std::chrono::seconds(1);
    // How long after a query is given up its answer is still looked for at the closing wait.
    static constexpr auto late_answer_limit = std::chrono::seconds(5);
    static constexpr auto least_interval = std::chrono::milliseconds(1000 / 30);

    // A terminal of this run: nothing asked yet.
    void reset();
    // The window changed its size: answers to earlier queries no longer place anything.
    void window_resized() { ++resizes_; }

    // Whether a query may go out now.
    bool may_ask(Clock::time_point now) const;
    // A query went out now; its answer is to name that column (counted from 1), or the other
    // one where that is not 0.
    void asked(Clock::time_point now, int column, int other_column = 0);
    bool outstanding() const { return outstanding_; }
    // Whether an answer may still come that places the cursor: to the outstanding query, or
    // to one that may go out later.
    bool may_place_later() const { return outstanding_ ? resizes_when_asked_ == resizes_ : !silent_; }
    // When a query may go out at the earliest, once none is outstanding.
    Clock::time_point next_query_allowed() const { return asked_at_ + least_interval; }
    // The time by which the outstanding query's answer must have come.
    Clock::time_point answer_due() const { return asked_at_ + answer_limit; }
    // Gives the query up once its time has passed: the terminal is asked nothing more.
    void give_up_if_late(Clock::time_point now);
    // Whether an answer is still looked for: the query is outstanding, or was given up less
    // than late_answer_limit ago and its answer has not come.
    bool unanswered(Clock::time_point now) const;
    // Until when an answer is looked for, while one is.
    Clock::time_point late_answer_due() const { return answer_due() + late_answer_limit; }

    // A keystroke of the form of a position report, read while a query is unanswered (in line
    // entry: outstanding): whether it is the answer (its column is the one asked for and its
    // row lies within the window), and then the window row it places the cursor in. A late
    // answer, or one to a query sent before the last resize, places nothing (row 0), though
    // it is taken.
    struct Answer {
        bool taken = false;
        int row = 0;  // the window row the answer places the cursor in, from 1; 0: none
        int column = 0;
    };
    Answer take_answer(PositionForm form, int window_rows, Clock::time_point now);

private:
    bool outstanding_ = false;
    bool silent_ = false;
    // Given up, and its answer not taken yet.
    bool late_ = false;
    bool asked_before_ = false;
    Clock::time_point asked_at_{};
    int column_ = 0;
    int other_column_ = 0;
    unsigned resizes_ = 0;
    unsigned resizes_when_asked_ = 0;
};

}  // namespace console_io::detail
