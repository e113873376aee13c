// What the benchmarks share for their figures: medians, fixed decimals, PASS/MISS lines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

template <typename Value>
Value median(std::vector<Value> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One target: "PASS" or "MISS" and what was measured against it.
inline void print_target(bool met, const std::string& text) {
    std::printf("  %s  %s\n", met ? "PASS" : "MISS", text.c_str());
}
