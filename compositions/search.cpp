#include "search.hpp"

#include <algorithm>

namespace compositions {

using namespace console_io;

std::int16_t N = 0;
std::int16_t M = 0;
std::array<std::int16_t, max_terms + 1> terms{};
TextChannel result_file;

namespace {

constexpr LineText term_separator = cp852(", ");

// prefix_sum[j] is terms[1] + ... + terms[j] for every position j before the current one,
// and for the current one once a value stands there; prefix_sum[0] stays 0. Kept as the
// search goes, so that no sum is added up again, and 32 bits wide, so that a prefix plus a
// candidate (up to 2N) never leaves the range.
std::array<std::int32_t, max_terms + 1> prefix_sum{};

// The steps below take N and the last position as values of their own: held in registers,
// not read again after every store into the tables. Positions are ints (they never pass
// max_terms + 1), which index the tables without being widened first.

// Whether the value c may stand at position k after the prefix terms[1..k-1], which adds up
// to `below`; at the last position the sum must be exactly n.
bool fits(int k, std::int32_t c, std::int32_t below, std::int32_t n, int last) {
    std::int32_t s = below + c;
    if (k == last) return s == n;
    return s <= n;
}

// Whether a value from `from` on (one above terms[k]), at most n, fits at k after the prefix
// adding up to `below`; if so, c is the smallest such value.
bool next_candidate(int k, std::int32_t from, std::int32_t below, std::int16_t& c, std::int32_t n, int last) {
    std::int32_t tried = from;
    // At the last position only the value that completes n fits, so the values below it need
    // not be tried one by one. Elsewhere a value fits exactly while the sum stays within n, so
    // once one does not fit, no larger one does either.
    if (k == last) tried = std::max(tried, n - below);
    // No prefix is below 0 (every value placed is at least 0), so a value that fits is at most n.
    if (!fits(k, tried, below, n, last)) return false;
    c = static_cast<std::int16_t>(tried);
    return true;
}

// Whether terms[1..k], adding up to `sum`, add up to n.
bool reaches_target(std::int32_t sum, std::int32_t n) { return sum == n; }

// Writes terms[1..k] as one line to the screen and to the result file; the first `unchanged`
// of them stand as in the line written before.
void print_solution(int k, int unchanged) {
    write_list_line(console_out, result_file, terms.data(), k, unchanged, term_separator);
    check_io();
}

// The search of one rule, its solution test fixed, so that the loop tests nothing else.
template <SolutionTest solution_test>
void search(std::int16_t empty_mark, int last) {
    const std::int32_t n = N;

    // 1. Every position empty; the search starts at the first.
    for (int j = 1; j <= last; ++j) terms[j] = empty_mark;
    int k = 1;
    // The lowest position given a value since the last line written: the terms below it are
    // those of that line.
    int lowest_placed = 1;

    // The sum of terms[1..k-1] and the first value to try at k (one above terms[k]), held as
    // values of their own: after a step forward they are known (the sum just formed, and an
    // empty position), so that only a step back reads them from the tables.
    std::int32_t below = 0;
    std::int32_t from = empty_mark + 1;

    // 2. Place the next value at k and go on, or clear k and step back; 3. until k is 0.
    while (k >= 1 && k <= last) {
        std::int16_t c = 0;
        if (next_candidate(k, from, below, c, n, last)) {
            terms[k] = c;
            const std::int32_t sum = below + c;
            prefix_sum[k] = sum;
            lowest_placed = std::min(lowest_placed, k);
            const bool solution = solution_test == SolutionTest::sum_reaches_n ? reaches_target(sum, n) : k == last;
            if (!solution) {
                // Go on at the next position, empty.
                ++k;
                below = sum;
                from = empty_mark + 1;
                continue;
            }
            print_solution(k, lowest_placed - 1);
            lowest_placed = max_terms + 1;
            // The search's next step at k is known: the terms then add up to N, so every
            // larger value overshoots (at the last position too), and it clears k and
            // steps back, here without trying the value.
            terms[k] = empty_mark;
            --k;
        } else {
            terms[k] = empty_mark;
            --k;
        }
        // A step back: the sum before k and the value above terms[k] (32 bits: above a term
        // of 32767 comes 32768), from the tables.
        if (k >= 1) {
            below = prefix_sum[k - 1];
            from = terms[k] + 1;
        }
    }
}

}  // namespace

void enumerate_solutions(const SearchRule& rule) {
    const std::int16_t last = rule.positions == PositionCount::n ? N : M;
    if (rule.solution_test == SolutionTest::sum_reaches_n)
        search<SolutionTest::sum_reaches_n>(rule.empty_mark, last);
    else
        search<SolutionTest::last_position_done>(rule.empty_mark, last);
}

}  // namespace compositions
