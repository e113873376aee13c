#include "listings.hpp"

namespace e2e {
namespace {

// Appends to `listing` every sequence that begins with `prefix` (already written out), goes
// on with at most `slots` terms from `lowest` up, and adds up to what is `left`, in
// lexicographic order: each term followed by ", ", each sequence by CR LF. A sequence is whole
// once nothing is left and either no slot remains or no further term could be added (positive
// terms).
void append_sequences(std::string& prefix, int left, int slots, int lowest, std::string& listing) {
    if (left == 0 && (slots == 0 || lowest > 0)) {
        listing += prefix;
        listing += "\r\n";
        return;
    }
    if (slots == 0) return;
    for (int term = lowest; term <= left; ++term) {
        const std::size_t kept = prefix.size();
        prefix += std::to_string(term) + ", ";
        append_sequences(prefix, left - term, slots - 1, lowest, listing);
        prefix.resize(kept);
    }
}

}  // namespace

std::string listing_of(int sum, int slots, int lowest) {
    std::string prefix;
    std::string listing;
    append_sequences(prefix, sum, slots, lowest, listing);
    return listing;
}

}  // namespace e2e
