// The listings of the composition programs, made by the tests' own recursion.
#pragma once

#include <string>

namespace e2e {

// Every sequence of at most `slots` terms from `lowest` up that adds up to `sum`, in
// lexicographic order: each term followed by ", ", each sequence by CR LF. listing_of(n, n, 1)
// is what compositions lists for n, listing_of(n, m, 0) what weak_compositions lists for n, m.
std::string listing_of(int sum, int slots, int lowest);

}  // namespace e2e
