// A class_tally data file whose result line of classes is wider than an 80-column screen.
#pragma once

#include <string>

namespace e2e {

struct WrappingTally {
    std::string pairs;       // the bytes of zh2b.txt: fifty pairs, grades 9 and 10 in turn
    std::string class_line;  // the result line of classes as the screen shows it, without the blank at its end
};

inline WrappingTally wrapping_tally() {
    WrappingTally sample;
    for (int k = 1; k <= 50; ++k) {
        const std::string grade = k % 2 ? "9" : "10";
        sample.pairs += grade + "\r\na\r\n";
        sample.class_line += grade + "a:1, ";
    }
    sample.class_line.pop_back();
    return sample;
}

}  // namespace e2e
