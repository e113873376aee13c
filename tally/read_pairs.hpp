// Reading the pair file into outer_line, inner_line and pair_count.
#pragma once

#include "tally_tables.hpp"

namespace tally {

// Opens the named file in the current directory, reads line pairs until the data ends and
// closes it. The end of the data is tested only before the outer line of a pair, so an odd
// last line gets an empty inner line. When data follows the 50th pair, reading stops there
// and pair_file_too_long is set. A failed file operation stops the run at its check.
void read_pairs(const LineText& file_name);

}  // namespace tally
