#include "program_help.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

#include "standard_output.hpp"

namespace console_io::detail {

namespace {

std::string usage_text(const ProgramHelp& help) {
    std::string text;
    text.append("Usage: ").append(help.name).append(" [--help | --version]\n");
    text.append(help.summary).append("\n");
    text.append("Files: ").append(help.files).append("\n");
    text.append("Keys: ").append(help.keys).append("\n");
    text.append("See man ").append(help.name).append(".\n");
    return text;
}

std::string version_text(const ProgramHelp& help) {
    return std::string(help.name).append(" (" ZH_PACKAGE_NAME ") " ZH_PACKAGE_VERSION "\n");
}

}  // namespace

void answer_help_or_version(int argc, const char* const argv[], const ProgramHelp& help) {
    if (argc != 2) return;
    std::string_view argument = argv[1];
    std::string text;
    if (argument == "--help")
        text = usage_text(help);
    else if (argument == "--version")
        text = version_text(help);
    else
        return;
    // A reader that has gone away (a closed pipe) makes the write fail with status 1, as any
    // other failed write, rather than kill the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::exit(write_to_standard_output(text) ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace console_io::detail
