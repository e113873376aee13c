/*
 * Runs a program in a child process of its own session and collects what it writes until it ends
 * or time runs out. Two pipes carry its output and error streams to the parent, which reads them
 * in turn, so that neither can fill up and block the program while the other is awaited. The exit
 * status is reaped only after both streams have closed or the program has been killed.
 */
#include "detached_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace e2e {
namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Both ends are close-on-exec and the struct closes neither: its user must.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw_errno("pipe2");
        }
        read_end = fds[0];
        write_end = fds[1];
    }
};

}  // namespace

DetachedResult run_without_terminal(const ProgramCall& call, std::chrono::milliseconds timeout) {
    const PreparedExec exec(call);
    const int dev_null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (dev_null < 0) {
        throw_errno("/dev/null");
    }
    Pipe out;
    Pipe err;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();  // a new session has no controlling terminal
        exec.exec_in_child(dev_null, out.write_end, err.write_end);
    }
    // The parent must drop its write ends, or the reads below would never see end of file and each
    // run would last until the deadline.
    close(dev_null);
    close(out.write_end);
    close(err.write_end);
    if (pid < 0) {
        throw_errno("fork");
    }

    DetachedResult result;
    pollfd streams[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
    std::string* texts[2] = {&result.standard_output, &result.standard_error};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int open_streams = 2;
    while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
        // Waking at least every 50 ms lets the loop check the deadline even when the program is
        // silent.
        if (poll(streams, 2, 50) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            ssize_t count = read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close(streams[i].fd);
                // poll skips negative descriptors, so the slot can stay and the indices still
                // match texts.
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    if (open_streams > 0) {
        ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms";
        kill(pid, SIGKILL);
        for (const pollfd& stream : streams) {
            if (stream.fd >= 0) {
                close(stream.fd);
            }
        }
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    result.status = ExitStatus::from_wait_status(wait_status);
    return result;
}

}  // namespace e2e
