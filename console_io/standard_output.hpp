// The process's standard output, which carries only the "Runtime error" line and the answers
// to --help and --version, never the console.
#pragma once

#include <string_view>

namespace console_io::detail {

// Writes all of text, going on after short writes and interruptions. False when a write
// fails (a closed or full output).
bool write_to_standard_output(std::string_view text);

}  // namespace console_io::detail
