// Grouping the pairs into runs of equal inner texts within runs of equal outer lines.
#pragma once

#include <cstdint>

#include "tally_tables.hpp"

namespace tally {

// How the text by which inner runs are compared is formed from a pair.
enum class InnerTextRule : std::uint8_t {
    outer_then_inner,  // the outer line immediately followed by the inner line, cut at 255
    inner_alone,       // the inner line as read
};

// The inner run text of pair i under the given rule.
LineText inner_text(InnerTextRule rule, std::uint8_t i);

// Fills the run tables and counts from pairs 1..pair_count (at most 50). Runs are of
// consecutive pairs only. Inside an inner run only the inner text is compared, so a pair
// whose inner text continues the run is counted in the current outer run even when its
// outer line differs. Afterwards the sizes of either kind of run add up to pair_count.
void tally_runs(InnerTextRule rule);

}  // namespace tally
