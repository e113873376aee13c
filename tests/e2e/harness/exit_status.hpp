// How a program ended: its exit code, or the signal that killed it.
#pragma once

#include <ostream>

namespace e2e {

struct ExitStatus {
    int code = -1;   // the exit code; -1 when a signal ended the program
    int signal = 0;  // the terminating signal; 0 when the program exited

    static ExitStatus exited(int code) { return {code, 0}; }
    static ExitStatus killed_by(int signal) { return {-1, signal}; }
    // Decodes a status from waitpid().
    static ExitStatus from_wait_status(int wait_status);

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Prints "exit 106" or "signal 9 (Killed)", so that test failures read well.
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

}  // namespace e2e
