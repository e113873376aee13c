// The mark that the run is ending. The console and the files set it where they meet a break or
// a stop request; from then on every channel and console operation returns at once without
// acting, as while an error number is pending, and only the run frame ends the run: at the
// next check_io, or at the end the program comes to.
#pragma once

#include <cstdint>

namespace console_io::detail {

// Ordered: a break outranks a stop request, since its end shows "^C".
enum class RunEndMark : std::uint8_t { none, stop_request, break_key };

extern RunEndMark run_end_mark;

inline void mark_run_end(RunEndMark why) {
    if (why > run_end_mark) run_end_mark = why;
}

inline bool run_ending() { return run_end_mark != RunEndMark::none; }

}  // namespace console_io::detail
