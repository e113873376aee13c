// A run of a program with no controlling terminal: a new session, standard input from
// /dev/null, standard output and error captured.
#pragma once

#include "exit_status.hpp"
#include "program_call.hpp"
#include "terminal_session.hpp"

#include <chrono>
#include <string>

namespace e2e {

struct DetachedResult {
    ExitStatus status;
    std::string standard_output;
    std::string standard_error;
};

// Runs the program to its end. On time-out the test fails and the program is killed.
DetachedResult run_without_terminal(const ProgramCall& call, std::chrono::milliseconds timeout = default_timeout);

}  // namespace e2e
