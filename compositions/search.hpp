// The backtracking search shared by compositions and weak_compositions: the term table, the
// numbers N and M, the result file, and the enumeration that writes every solution the moment
// it is found. Nothing is stored beyond the fixed tables.
#pragma once

#include <array>
#include <cstdint>

#include "console_io.hpp"

namespace compositions {

// The size of the term table, and the bound written in the prompts.
inline constexpr std::int16_t max_terms = 50;

// How many positions the search may fill.
enum class PositionCount : std::uint8_t {
    n,  // one per unit of N: no composition of N has more terms
    m,  // exactly M
};

// When a placed value completes a solution.
enum class SolutionTest : std::uint8_t {
    sum_reaches_n,       // the terms placed so far add up to N
    last_position_done,  // a value stands at the last position (where it must complete N)
};

// What sets the two programs apart; everything else of the search is shared. The last
// position is the last of the positions, and a solution is written as the terms placed so
// far (all M of them when the positions are M).
struct SearchRule {
    console_io::LineText file_name;
    // Marks a position with no value placed yet; the values tried start one above it.
    std::int16_t empty_mark;
    PositionCount positions;
    SolutionTest solution_test;
};

// The numbers asked for. M is used only by a rule whose positions are PositionCount::m.
extern std::int16_t N;
extern std::int16_t M;

// The sequence being built, indexed from 1.
extern std::array<std::int16_t, max_terms + 1> terms;

// Open for writing from before the screen is cleared until after the search.
extern console_io::TextChannel result_file;

// Lists every solution in lexicographic order, each as one line of terms, every term followed
// by ", ", to console_out and to result_file, checking after every statement. Requires
// 0 <= N (1 <= N <= max_terms for PositionCount::n) and, for PositionCount::m,
// 1 <= M <= max_terms. Sums are formed in 32 bits, so the list is exact for every 16-bit N.
void enumerate_solutions(const SearchRule& rule);

}  // namespace compositions
