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

// The position at which fits requires the sum to be exactly N.
std::int16_t last_position = 0;

// prefix_sum[j] is terms[1] + ... + terms[j] for every position j before the current one,
// and for the current one once a value stands there; prefix_sum[0] stays 0. Kept as the
// search goes, so that no sum is added up again, and 32 bits wide, so that a prefix plus a
// candidate (up to 2N) never leaves the range.
std::array<std::int32_t, max_terms + 1> prefix_sum{};

// Whether the value c may stand at position k after the prefix terms[1..k-1].
bool fits(std::int16_t k, std::int32_t c) {
    std::int32_t s = prefix_sum[k - 1] + c;
    if (k == last_position) return s == N;
    return s <= N;
}

// Whether a value above terms[k], at most N, fits at k; if so, c is the smallest such value.
bool next_candidate(std::int16_t k, std::int16_t& c) {
    // 32 bits: above a term of 32767 comes 32768.
    std::int32_t tried = terms[k] + 1;
    // At the last position only the value that completes N fits, so the values below it need
    // not be tried one by one. Elsewhere a value fits exactly while the sum stays within N, so
    // once one does not fit, no larger one does either.
    if (k == last_position) tried = std::max(tried, N - prefix_sum[k - 1]);
    if (tried > N || !fits(k, tried)) return false;
    c = static_cast<std::int16_t>(tried);
    return true;
}

// Whether terms[1..k] add up to N.
bool reaches_target(std::int16_t k) { return prefix_sum[k] == N; }

bool is_solution(const SearchRule& rule, std::int16_t k) {
    if (rule.solution_test == SolutionTest::sum_reaches_n) return reaches_target(k);
    return k == last_position;
}

// Writes terms[1..k] as one line to the screen and to the result file.
void print_solution(std::int16_t k) {
    write_list_line(console_out, result_file, terms.data(), k, term_separator);
    check_io();
}

}  // namespace

void enumerate_solutions(const SearchRule& rule) {
    last_position = rule.positions == PositionCount::n ? N : M;

    // 1. Every position empty; the search starts at the first.
    for (std::int16_t j = 1; j <= last_position; ++j) terms[j] = rule.empty_mark;
    std::int16_t k = 1;

    // 2. Place the next value at k and go on, or clear k and step back; 3. until k is 0.
    while (k >= 1 && k <= last_position) {
        std::int16_t c = 0;
        if (next_candidate(k, c)) {
            terms[k] = c;
            prefix_sum[k] = prefix_sum[k - 1] + c;
            // After a solution the search stays at k: its next value overshoots, and it steps back.
            if (is_solution(rule, k))
                print_solution(k);
            else
                ++k;
        } else {
            terms[k] = rule.empty_mark;
            --k;
        }
    }
}

}  // namespace compositions
