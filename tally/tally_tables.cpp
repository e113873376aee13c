/*
 * Defines the shared storage that read_pairs fills, tally_runs groups into runs and print_tallies
 * writes, in that order.
 */
#include "tally_tables.hpp"

namespace tally {

LineText outer_line[table_size];
LineText inner_line[table_size];
std::uint8_t pair_count;
bool pair_file_too_long;

LineText outer_run[table_size];
std::uint8_t outer_run_size[table_size];
std::uint8_t outer_run_count;
LineText inner_run[table_size];
std::uint8_t inner_run_size[table_size];
std::uint8_t inner_run_count;

}  // namespace tally
