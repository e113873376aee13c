#include "terminal_session.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

int open_or_throw(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw_errno(path.c_str());
    }
    return fd;
}

termios settings_of(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        throw_errno("tcgetattr");
    }
    return settings;
}

// The same fields as `stty -g` prints: the four flag words, then every control character.
std::string settings_text(const termios& settings) {
    std::ostringstream out;
    out << std::hex << settings.c_iflag << ':' << settings.c_oflag << ':' << settings.c_cflag
        << ':' << settings.c_lflag;
    for (cc_t character : settings.c_cc) {
        out << ':' << static_cast<unsigned>(character);
    }
    out << ":ispeed=" << std::dec << cfgetispeed(&settings) << ":ospeed=" << cfgetospeed(&settings);
    return out.str();
}

// Reads what waits in the input queue of the terminal `fd` without waiting. In canonical mode
// an unfinished line cannot be read, so the queue is read in non-canonical mode (as a shell's
// line editor does) and the settings are put back afterwards.
std::string read_typeahead(int fd) {
    const termios saved = settings_of(fd);
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    std::string bytes;
    char buffer[256];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    tcsetattr(fd, TCSANOW, &saved);
    return bytes;
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TerminalSession::TerminalSession(const ProgramCall& call, const TerminalOptions& options)
    : screen_(options.rows, options.columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0) {
        throw_errno("openpty");
    }
    fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    settings_at_start_ = settings_text(settings_of(slave_fd_));

    int stdin_fd = -1;
    int stdout_fd = -1;
    if (options.stdin_from_dev_null) {
        stdin_fd = open_or_throw("/dev/null", O_RDONLY);
    }
    if (options.stdout_file) {
        stdout_fd = open_or_throw((call.working_dir / *options.stdout_file).string(),
                                  O_WRONLY | O_CREAT | O_TRUNC);
    }
    const PreparedExec exec(call);

    pid_ = fork();
    if (pid_ == 0) {
        // The slave becomes the controlling terminal of a new session and fds 0 to 2.
        if (login_tty(slave_fd_) != 0) {
            _exit(127);
        }
        exec.exec_in_child(stdin_fd, stdout_fd, -1);
    }
    const int fork_errno = errno;
    if (stdin_fd >= 0) {
        close(stdin_fd);
    }
    if (stdout_fd >= 0) {
        close(stdout_fd);
    }
    if (pid_ < 0) {
        errno = fork_errno;
        throw_errno("fork");
    }
}

TerminalSession::~TerminalSession() {
    if (!status_) {
        kill(pid_, SIGKILL);
        int ignored;
        waitpid(pid_, &ignored, 0);
    }
    if (slave_fd_ >= 0) {
        close(slave_fd_);
    }
    close(master_fd_);
}

bool TerminalSession::pump(int timeout_ms) {
    pollfd ready{master_fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) {
        return true;
    }
    char buffer[4096];
    for (;;) {
        ssize_t count = read(master_fd_, buffer, sizeof buffer);
        if (count > 0) {
            screen_.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
            write_to_master(screen_.take_replies());
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN: all read for now. EIO or 0: every slave descriptor is closed.
        return count < 0 && errno == EAGAIN;
    }
}

void TerminalSession::reap_if_ended() {
    if (status_) {
        return;
    }
    int wait_status = 0;
    if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
        status_ = ExitStatus::from_wait_status(wait_status);
        collect_after_end();
    }
}

void TerminalSession::collect_after_end() {
    settings_at_exit_ = settings_text(settings_of(slave_fd_));
    typeahead_at_exit_ = read_typeahead(slave_fd_);
    close(slave_fd_);
    slave_fd_ = -1;
    // With no slave descriptor left the master reports the end once all output is read.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (pump(remaining_ms(deadline)) && Clock::now() < deadline) {
    }
}

testing::AssertionResult TerminalSession::wait_for(
    const std::function<bool(const VirtualScreen&)>& ready, std::string_view what,
    std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (ready(screen_)) {
            return testing::AssertionSuccess();
        }
        if (status_) {
            return testing::AssertionFailure()
                   << "the program ended (" << *status_ << ") before " << what << "\n"
                   << screen_.dump();
        }
        if (Clock::now() >= deadline) {
            return testing::AssertionFailure()
                   << "no " << what << " within " << timeout.count() << " ms\n"
                   << screen_.dump();
        }
        pump(std::min(remaining_ms(deadline), 50));
        reap_if_ended();
    }
}

testing::AssertionResult TerminalSession::wait_for_text(std::string_view text,
                                                        std::chrono::milliseconds timeout) {
    const std::string wanted(text);
    return wait_for([&](const VirtualScreen& screen) { return screen.contains(wanted); },
                    "text \"" + wanted + "\" on the screen", timeout);
}

void TerminalSession::type(std::string_view keys) { write_to_master(keys); }

void TerminalSession::write_to_master(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = write(master_fd_, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EAGAIN) {
            pollfd writable{master_fd_, POLLOUT, 0};
            poll(&writable, 1, 50);
        } else if (count < 0 && errno != EINTR) {
            throw_errno("write to pty master");
        }
    }
}

void TerminalSession::send_signal(int signal) {
    if (!status_) {
        kill(pid_, signal);
    }
}

ExitStatus TerminalSession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && Clock::now() < deadline) {
        pump(std::min(remaining_ms(deadline), 50));
        reap_if_ended();
    }
    if (!status_) {
        ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms\n"
                      << screen_.dump();
        kill(pid_, SIGKILL);
        int wait_status = 0;
        waitpid(pid_, &wait_status, 0);
        status_ = ExitStatus::from_wait_status(wait_status);
        collect_after_end();
    }
    return *status_;
}

}  // namespace e2e
