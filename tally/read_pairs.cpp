/*
 * Loads the pair tables from a text file and sets the pair_count that bounds the loops of
 * tally_runs.
 */
#include "read_pairs.hpp"

namespace tally {

using namespace console_io;

void read_pairs(const LineText& file_name) {
    TextChannel pair_file;
    open_read(pair_file, file_name);
    check_io();
    std::uint8_t i = 1;
    pair_file_too_long = false;
    while (true) {
        bool data_ended = at_end(pair_file);
        check_io();
        if (data_ended) break;
        // Tested after the end of the data, so exactly 50 pairs are accepted; storing at i = 51
        // would overrun the tables.
        if (i > max_pairs) {
            pair_file_too_long = true;
            break;
        }
        outer_line[i] = read_text(pair_file, line_text_capacity);
        skip_line(pair_file);
        check_io();
        inner_line[i] = read_text(pair_file, line_text_capacity);
        skip_line(pair_file);
        check_io();
        ++i;
    }
    pair_count = static_cast<std::uint8_t>(i - 1);
    close_text(pair_file);
    check_io();
}

}  // namespace tally
