// What a program says about itself when asked on its command line.
#pragma once

#include <string_view>

namespace console_io {

// The lines of a program's --help, each one line of plain ASCII text.
struct ProgramHelp {
    std::string_view name;     // the program's name, as installed
    std::string_view summary;  // what the program does
    std::string_view files;    // the files it reads or writes
    std::string_view keys;     // the keys it takes
};

// The keys line of a program whose only key is the closing one, and of one that takes number
// entries.
inline constexpr std::string_view closing_key_only = "any key ends the closing wait; Ctrl-C ends the program.";
inline constexpr std::string_view number_entry_keys =
    "Enter ends an entry; Backspace, Esc, Ctrl-D, Ctrl-F edit it; Ctrl-C ends.";

namespace detail {

// When the only argument is exactly --help or --version, writes the usage text or the name
// and version to standard output and exits: 0, or 1 when the text could not be written.
// Opens nothing and touches no file or terminal. Returns for any other arguments, which the
// programs ignore.
void answer_help_or_version(int argc, const char* const argv[], const ProgramHelp& help);

}  // namespace detail

}  // namespace console_io
