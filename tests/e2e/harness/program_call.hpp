// Which program to start, with what arguments, in which directory; and the exec step that the
// pseudo-terminal session and the run without a terminal share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct ProgramCall {
    std::string program;                 // path of the executable
    std::vector<std::string> arguments;  // argv[1] onwards
    std::filesystem::path working_dir;   // the program's current directory; empty: the tests'
    // "NAME=value" entries that the program's environment has besides, or instead of, the
    // harness's own (below).
    std::vector<std::string> environment = {};
};

// Path of one of the project's built programs, e.g. program_path("power_product").
std::string program_path(std::string_view name);

// Everything exec needs, built in the parent before fork(), so that the child only makes
// async-signal-safe system calls. The environment is the tests' own with TERM=xterm-256color
// and LANG=C.UTF-8 (LC_ALL and LC_CTYPE removed, since the locale's codeset is the
// terminal's), then the call's own entries.
class PreparedExec {
public:
    explicit PreparedExec(const ProgramCall& call);

    // In the child: puts each non-negative fd onto standard input, output and error, changes
    // to the working directory and execs with no signal blocked or ignored, as a terminal
    // starts its shell. Does not return; _exit(127) if the exec fails.
    [[noreturn]] void exec_in_child(int stdin_fd, int stdout_fd, int stderr_fd) const;

private:
    std::vector<std::string> argument_storage_;
    std::vector<std::string> environment_storage_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    std::string working_dir_;
};

}  // namespace e2e
