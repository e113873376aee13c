/*
 * Traces a running program with ptrace and holds it at the moment a read of a given file reports
 * its end. The constructor attaches and stops the program; run_to_end_of then resumes it from one
 * system call stop to the next, and release lets it go. Each resume or detach needs the program
 * stopped, and traced_ records whether it is still attached.
 */
#include "end_of_file_hold.hpp"

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Device and inode are compared, so a /proc descriptor link matches the path however it is
// spelled.
bool same_file(const std::string& one, const std::filesystem::path& other) {
    struct stat a {};
    struct stat b {};
    return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// PTRACE_O_TRACESYSGOOD adds 0x80 to the signal, which tells a system call stop from a real
// SIGTRAP.
bool is_syscall_stop(int wait_status) { return WIFSTOPPED(wait_status) && WSTOPSIG(wait_status) == (SIGTRAP | 0x80); }

// A stop of the tracer's own making (the first one, or a group stop): nothing to pass on.
bool is_event_stop(int wait_status) { return WIFSTOPPED(wait_status) && (wait_status >> 16) == PTRACE_EVENT_STOP; }

}  // namespace

EndOfFileHold::EndOfFileHold(pid_t program) : program_(program) {
    if (ptrace(PTRACE_SEIZE, program_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ADD_FAILURE() << "ptrace: " << std::strerror(errno);
        return;
    }
    traced_ = true;
    stop_now();
}

EndOfFileHold::~EndOfFileHold() { release(); }

// An empty result means the deadline passed, with traced_ still true, or waitpid failed, with
// traced_ cleared.
std::optional<int> EndOfFileHold::next_event(Clock::time_point deadline) {
    for (;;) {
        int wait_status = 0;
        const pid_t got = waitpid(program_, &wait_status, WNOHANG);
        if (got == program_) {
            // An end has been reaped here: there is nothing left to trace.
            if (!WIFSTOPPED(wait_status)) traced_ = false;
            return wait_status;
        }
        if (got < 0 && errno != EINTR) {
            traced_ = false;
            return std::nullopt;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void EndOfFileHold::stop_now() {
    ptrace(PTRACE_INTERRUPT, program_, nullptr, nullptr);
    const std::optional<int> event = next_event(Clock::now() + default_timeout);
    if (!event || !WIFSTOPPED(*event)) ADD_FAILURE() << "the traced program did not stop";
}

testing::AssertionResult EndOfFileHold::run_to_end_of(const std::filesystem::path& path,
                                                      std::chrono::milliseconds timeout) {
    if (!traced_) return testing::AssertionFailure() << "the program is not traced";
    const auto deadline = Clock::now() + timeout;
    const std::string fd_folder = "/proc/" + std::to_string(program_) + "/fd/";
    long signal_to_pass_on = 0;
    long fd_being_read = -1;
    for (;;) {
        ptrace(PTRACE_SYSCALL, program_, nullptr, signal_to_pass_on);
        signal_to_pass_on = 0;
        const std::optional<int> event = next_event(deadline);
        if (!event) {
            // After a time-out the program is still running; stopping it makes a later resume or
            // detach possible.
            if (traced_) stop_now();
            return testing::AssertionFailure() << "no end of " << path << " read within " << timeout.count() << " ms";
        }
        if (!WIFSTOPPED(*event)) return testing::AssertionFailure() << "the program ended before the end of " << path;
        if (!is_syscall_stop(*event)) {
            // A signal caught by the tracer reaches the program only if handed back on the next
            // resume.
            if (!is_event_stop(*event)) signal_to_pass_on = WSTOPSIG(*event);
            continue;
        }
        __ptrace_syscall_info call{};
        ptrace(PTRACE_GET_SYSCALL_INFO, program_, sizeof call, &call);
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            // The exit stop gives only the result, so the descriptor is kept from the entry: read
            // on 3 stores 3, and a result of 0 then checks /proc/<pid>/fd/3.
            fd_being_read = call.entry.nr == SYS_read ? static_cast<long>(call.entry.args[0]) : -1;
        } else if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (fd_being_read >= 0 && call.exit.rval == 0 &&
                same_file(fd_folder + std::to_string(fd_being_read), path)) {
                return testing::AssertionSuccess();
            }
            fd_being_read = -1;
        }
    }
}

void EndOfFileHold::release() {
    if (!traced_) return;
    traced_ = false;
    ptrace(PTRACE_DETACH, program_, nullptr, nullptr);
}

}  // namespace e2e
