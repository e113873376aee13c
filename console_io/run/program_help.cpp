#include "run/program_help.hpp"

#include <csignal>
#include <cstdlib>

#include "run/standard_output.hpp"

namespace console_io::detail {

namespace {

// The answers are written from their pieces, never formed in memory of their own: a program
// started with almost no memory left still answers.

bool write_usage_text(const ProgramHelp& help) {
    return write_pieces_to_standard_output({"Usage: ", help.name, " [--help | --version]\n",  //
                                            help.summary, "\n",                               //
                                            "Files: ", help.files, "\n",                      //
                                            "Keys: ", help.keys, "\n",                        //
                                            "See man ", help.name, ".\n"});
}

bool write_version_text(const ProgramHelp& help) {
    return write_pieces_to_standard_output({help.name, " (" ZH_PACKAGE_NAME ") " ZH_PACKAGE_VERSION "\n"});
}

}  // namespace

void answer_help_or_version(int argc, const char* const argv[], const ProgramHelp& help) {
    if (argc != 2) return;
    const std::string_view argument = argv[1];
    if (argument != "--help" && argument != "--version") return;
    // A reader that has gone away (a closed pipe) makes the write fail with status 1, as any
    // other failed write, rather than kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    const bool written = argument == "--help" ? write_usage_text(help) : write_version_text(help);
    std::exit(written ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace console_io::detail
