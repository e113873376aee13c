/*
 * Writes the run tables and counts that tally_runs leaves in the globals, so it has to be called
 * after tally_runs; nothing here changes them.
 */
#include "print_tallies.hpp"

namespace tally {

using namespace console_io;

namespace {

// One line of runs: every entry, the last one too, ends with ", ".
void print_runs(const LineText run[], const std::uint8_t run_size[], std::uint8_t run_count) {
    // Entries start at 1, so the bound is inclusive: a count of 2 writes run[1] and run[2], and a
    // count of 0 leaves just the line end below.
    for (std::uint8_t j = 1; j <= run_count; ++j) {
        write_text(console_out, run[j]);
        write_char(console_out, ':');
        write_int(console_out, run_size[j]);
        write_text(console_out, cp852(", "));
        end_write(console_out);
        check_io();
    }
    write_line_end(console_out);
    check_io();
}

}  // namespace

void print_tallies(const LineText& inner_heading, const LineText& outer_heading) {
    write_text(console_out, inner_heading);
    write_int(console_out, inner_run_count);
    write_line_end(console_out);
    check_io();
    print_runs(inner_run, inner_run_size, inner_run_count);
    write_text(console_out, outer_heading);
    write_int(console_out, outer_run_count);
    write_line_end(console_out);
    check_io();
    print_runs(outer_run, outer_run_size, outer_run_count);
}

}  // namespace tally
