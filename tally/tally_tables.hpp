// The global tables of a run tally: the pairs as read and the runs found in them.
// Every table is indexed from 1; entry 0 is never used.
#pragma once

#include <cstdint>

#include "console_io.hpp"

namespace tally {

using console_io::LineText;

inline constexpr std::uint8_t max_pairs = 50;
inline constexpr int table_size = max_pairs + 1;

// The pairs of the pair file: outer_line[i] is line 2i-1, inner_line[i] is line 2i.
extern LineText outer_line[table_size];
extern LineText inner_line[table_size];
extern std::uint8_t pair_count;

// True when the pair file holds data after its 50th pair; the tables then hold the first 50.
extern bool pair_file_too_long;

// The runs in file order; each size counts the pairs of its run.
extern LineText outer_run[table_size];
extern std::uint8_t outer_run_size[table_size];
extern std::uint8_t outer_run_count;
extern LineText inner_run[table_size];
extern std::uint8_t inner_run_size[table_size];
extern std::uint8_t inner_run_count;

}  // namespace tally
