// The process's standard output, which carries only the "Runtime error" line and the answers
// to --help and --version, never the console.
#pragma once

#include <initializer_list>
#include <string_view>

namespace console_io::detail {

// Writes all of text, going on after short writes and interruptions. False when a write
// fails (a closed or full output).
bool write_to_standard_output(std::string_view text);

// Writes the pieces one after another as one text, as the call above does, taking no memory
// (a short text goes out in one write). False when a write fails; nothing more is written
// then.
bool write_pieces_to_standard_output(std::initializer_list<std::string_view> pieces);

}  // namespace console_io::detail
