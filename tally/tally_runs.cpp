/*
 * Groups consecutive pairs in one pass, with three nested loops that share the index i.
 */
#include "tally_runs.hpp"

namespace tally {

LineText inner_text(InnerTextRule rule, std::uint8_t i) {
    if (rule == InnerTextRule::outer_then_inner) return console_io::join(outer_line[i], inner_line[i]);
    return inner_line[i];
}

void tally_runs(InnerTextRule rule) {
    std::uint8_t i = 1;
    outer_run_count = 0;
    inner_run_count = 0;
    while (i <= pair_count) {
        ++outer_run_count;
        outer_run[outer_run_count] = outer_line[i];
        // Sizes start at 0 because the innermost loop also counts the pair that opens the run.
        outer_run_size[outer_run_count] = 0;
        while (i <= pair_count && outer_line[i] == outer_run[outer_run_count]) {
            ++inner_run_count;
            inner_run[inner_run_count] = inner_text(rule, i);
            inner_run_size[inner_run_count] = 0;
            // The opening pair matches its own text, so i advances in every run. Under
            // outer_then_inner, (9,a), (9,a), (9,b) give 9a:2, 9b:1 and 9:3.
            while (i <= pair_count && inner_text(rule, i) == inner_run[inner_run_count]) {
                ++inner_run_size[inner_run_count];
                ++outer_run_size[outer_run_count];
                ++i;
            }
        }
    }
}

}  // namespace tally
