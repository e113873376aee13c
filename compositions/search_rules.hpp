// The search rule of each program.
#pragma once

#include "search.hpp"

namespace compositions {

// Compositions of N: positive terms, as many as N needs, a solution whenever the sum is N.
inline constexpr SearchRule compositions_rule = {
    .file_name = console_io::cp852("zh4a.txt"),
    .empty_mark = 0,
    .positions = PositionCount::n,
    .solution_test = SolutionTest::sum_reaches_n,
};

// Exactly M terms, each 0 or more, adding up to N.
inline constexpr SearchRule weak_compositions_rule = {
    .file_name = console_io::cp852("zh4b.txt"),
    .empty_mark = -1,
    .positions = PositionCount::m,
    .solution_test = SolutionTest::last_position_done,
};

}  // namespace compositions
