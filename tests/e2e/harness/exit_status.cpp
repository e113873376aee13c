/*
 * Turns a waitpid() status into an exit code or a signal and prints either one; it expects an
 * ended program, since a stop status would be decoded as an exit.
 */
#include "exit_status.hpp"

#include <sys/wait.h>
#include <cstring>

namespace e2e {

ExitStatus ExitStatus::from_wait_status(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return killed_by(WTERMSIG(wait_status));
    }
    return exited(WEXITSTATUS(wait_status));
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.signal != 0) {
        return out << "signal " << status.signal << " (" << strsignal(status.signal) << ")";
    }
    return out << "exit " << status.code;
}

}  // namespace e2e
