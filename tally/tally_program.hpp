// The main sequence shared by class_tally and town_tally, and the values in which they differ.
#pragma once

#include <array>

#include "tally_runs.hpp"

namespace tally {

inline constexpr int description_line_count = 6;

// Everything that differs between the two tally programs.
struct TallyProgram {
    LineText file_name;                                        // the pair file, lower case
    LineText banner;                                           // screen line 1
    std::array<LineText, description_line_count> description;  // screen lines 3 to 8
    LineText inner_heading;                                    // screen line 10
    LineText outer_heading;                                    // screen line 12
    InnerTextRule inner_text_rule;
    console_io::ProgramHelp help;  // the answer to --help
};

// Runs the whole program (argc and argv are main's): banner and description, reading, tallying, the four result lines,
// the closing line and the key wait; ends the process with 0. A pair file of more than 50
// pairs is refused with a message after the description, and the process ends with 1.
[[noreturn]] void run_tally_program(const TallyProgram& program, int argc, const char* const argv[]);

}  // namespace tally
