#include "terminal_session.hpp"

#include "process_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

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
    out << std::hex << settings.c_iflag << ':' << settings.c_oflag << ':' << settings.c_cflag << ':'
        << settings.c_lflag;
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

// In a forked child only async-signal-safe calls: sigaction rather than signal().
void set_disposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Makes the calling process a process group of its own and the terminal's foreground group,
// as a shell does for a job. tcsetpgrp from a background group raises SIGTTOU unless it is
// ignored.
void become_foreground_job() {
    setpgid(0, 0);
    set_disposition(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    set_disposition(SIGTTOU, SIG_DFL);
}

// Ends the calling process as the waited-for child ended: the same exit code, or killed by the
// same signal.
[[noreturn]] void end_like(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        set_disposition(signal, SIG_DFL);
        sigset_t unblocked;
        sigemptyset(&unblocked);
        sigaddset(&unblocked, signal);
        sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
        raise(signal);
    }
    _exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 127);
}

// The waiting parent of a job, in the child that leads the terminal's session: forks the
// program as the foreground job, sends its process id through `pid_pipe`, waits for it (stops
// are not reported, as a shell's job stays its child while stopped) and ends as it ended.
[[noreturn]] void run_as_job(const PreparedExec& exec, int stdin_fd, int stdout_fd, int pid_pipe) {
    const pid_t program = fork();
    if (program == 0) {
        become_foreground_job();
        exec.exec_in_child(stdin_fd, stdout_fd, -1);
    }
    if (program < 0) {
        _exit(127);
    }
    [[maybe_unused]] ssize_t written = write(pid_pipe, &program, sizeof program);
    close(pid_pipe);
    int wait_status = 0;
    while (waitpid(program, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            _exit(127);
        }
    }
    end_like(wait_status);
}

// The process id that run_as_job sends, or -1 when the job's parent failed before sending it.
pid_t read_program_pid(int pid_pipe) {
    pid_t program = -1;
    ssize_t count;
    while ((count = read(pid_pipe, &program, sizeof program)) < 0 && errno == EINTR) {
    }
    close(pid_pipe);
    return count == static_cast<ssize_t>(sizeof program) ? program : -1;
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TerminalSession::TerminalSession(const ProgramCall& call, const TerminalOptions& options)
    : screen_(options.rows, options.columns, options.growing),
      record_output_(options.record_output),
      answers_queries_(options.answers_queries),
      answer_delay_(options.answer_delay),
      holds_answers_(options.holds_answers) {
    if (options.codeset) {
        to_utf8_.emplace(*options.codeset);
    }
    screen_.feed(options.earlier_output);
    screen_.take_replies();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0) {
        throw_errno("openpty");
    }
    fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    fields_at_start_ = settings_of(slave_fd_);
    settings_at_start_ = settings_text(fields_at_start_);
    slave_name_ = ttyname(slave_fd_);

    int pid_pipe[2] = {-1, -1};
    if (options.as_job && pipe2(pid_pipe, O_CLOEXEC) != 0) {
        throw_errno("pipe2");
    }
    int stdin_fd = -1;
    int stdout_fd = -1;
    if (options.stdin_from_dev_null) {
        stdin_fd = open_or_throw("/dev/null", O_RDONLY);
    }
    if (options.stdout_file) {
        stdout_fd = open_or_throw((call.working_dir / *options.stdout_file).string(), O_WRONLY | O_CREAT | O_TRUNC);
    }
    const PreparedExec exec(call);

    pid_ = fork();
    if (pid_ == 0) {
        // The slave becomes the controlling terminal of a new session and fds 0 to 2; this
        // process is the program, or the job's waiting parent.
        if (login_tty(slave_fd_) != 0) {
            _exit(127);
        }
        if (options.as_job) {
            run_as_job(exec, stdin_fd, stdout_fd, pid_pipe[1]);
        }
        exec.exec_in_child(stdin_fd, stdout_fd, -1);
    }
    const int fork_errno = errno;
    if (options.as_job) {
        close(pid_pipe[1]);
    }
    if (stdin_fd >= 0) {
        close(stdin_fd);
    }
    if (stdout_fd >= 0) {
        close(stdout_fd);
    }
    if (pid_ < 0) {
        if (options.as_job) {
            close(pid_pipe[0]);
        }
        errno = fork_errno;
        throw_errno("fork");
    }
    program_pid_ = options.as_job ? read_program_pid(pid_pipe[0]) : pid_;
    if (program_pid_ < 0) {
        program_pid_ = pid_;  // the job's parent has ended; its status tells why
    }
    if (options.reads_at_full_speed) reader_ = std::thread([this] { read_master_until_stopped(); });
}

TerminalSession::~TerminalSession() {
    if (!status_) {
        kill_and_reap();
    }
    stop_reader();
    if (slave_fd_ >= 0) {
        close(slave_fd_);
    }
    if (master_fd_ >= 0) {
        close(master_fd_);
    }
}

void TerminalSession::answer(std::string replies) {
    if (replies.empty() || !answers_queries_) return;
    if (holds_answers_) {
        held_answers_ += replies;
        return;
    }
    if (answer_delay_.count() == 0) {
        write_to_master(replies);
        return;
    }
    delayed_answers_.push_back({Clock::now() + answer_delay_, std::move(replies)});
}

void TerminalSession::pass_on_due_answers() {
    if (master_fd_ < 0) delayed_answers_.clear();
    while (!delayed_answers_.empty() && delayed_answers_.front().due <= Clock::now()) {
        write_to_master(delayed_answers_.front().bytes);
        delayed_answers_.pop_front();
    }
}

int TerminalSession::until_next_answer(int limit) const {
    if (delayed_answers_.empty()) return limit;
    return std::min(limit, remaining_ms(delayed_answers_.front().due));
}

bool TerminalSession::pump(int timeout_ms) {
    pass_on_due_answers();
    std::string bytes;
    const bool open = reader_.joinable() ? take_read_output(until_next_answer(timeout_ms), bytes)
                                         : read_output(until_next_answer(timeout_ms), bytes);
    if (bytes.empty()) {
        pass_on_due_answers();
        return open;
    }
    if (to_utf8_) {
        screen_.feed(to_utf8_->converted(bytes));
    } else {
        screen_.feed(bytes);
    }
    if (record_output_) output_.append(bytes);
    answer(screen_.take_replies());
    return open;
}

bool TerminalSession::read_output(int timeout_ms, std::string& bytes) {
    pollfd ready{master_fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return true;
    // A program that writes without pause would keep this loop going for ever: after a
    // bounded amount the caller gets to look at the screen and its deadline again. What has
    // come is read first and fed to the screen after, so that the program meets a terminal
    // that takes its output as fast as a real one for as long as this reads.
    constexpr std::size_t most_per_pump = 256 * 1024;
    char buffer[4096];
    while (bytes.size() < most_per_pump) {
        ssize_t count = read(master_fd_, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN: all read for now. EIO or 0: every slave descriptor is closed.
        return count < 0 && errno == EAGAIN;
    }
    return true;
}

bool TerminalSession::take_read_output(int timeout_ms, std::string& bytes) {
    std::unique_lock lock(read_mutex_);
    output_read_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return !read_output_.empty() || master_ended_; });
    bytes.swap(read_output_);
    return !master_ended_;
}

void TerminalSession::read_master_until_stopped() {
    char buffer[65536];
    while (!reader_stops_) {
        pollfd ready{master_fd_, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0) continue;
        const ssize_t count = read(master_fd_, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        const std::lock_guard lock(read_mutex_);
        if (count > 0) {
            read_output_.append(buffer, static_cast<std::size_t>(count));
        } else {
            // EIO or 0: every slave descriptor is closed and all output read.
            master_ended_ = true;
        }
        output_read_.notify_one();
        if (master_ended_) return;
    }
}

void TerminalSession::stop_reader() {
    if (!reader_.joinable()) return;
    reader_stops_ = true;
    reader_.join();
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
    if (master_fd_ < 0) {
        close(slave_fd_);
        slave_fd_ = -1;
        return;
    }
    // Answers still on their way reach the terminal's input when they are due, as a real
    // terminal's do: what the shell reads next.
    while (!delayed_answers_.empty()) pump(until_next_answer(50));
    settings_at_exit_ = settings_text(settings_of(slave_fd_));
    typeahead_at_exit_ = read_typeahead(slave_fd_);
    close(slave_fd_);
    slave_fd_ = -1;
    // With no slave descriptor left the master reports the end once all output is read.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (pump(remaining_ms(deadline)) && Clock::now() < deadline) {
    }
}

testing::AssertionResult TerminalSession::wait_for(const std::function<bool(const VirtualScreen&)>& ready,
                                                   std::string_view what, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (ready(screen_)) {
            return testing::AssertionSuccess();
        }
        if (status_) {
            return testing::AssertionFailure() << "the program ended (" << *status_ << ") before " << what << "\n"
                                               << screen_.dump();
        }
        if (Clock::now() >= deadline) {
            return testing::AssertionFailure() << "no " << what << " within " << timeout.count() << " ms\n"
                                               << screen_.dump();
        }
        pump(std::min(remaining_ms(deadline), 50));
        reap_if_ended();
    }
}

testing::AssertionResult TerminalSession::type_and_wait_until_read(std::string_view keys,
                                                                   std::chrono::milliseconds timeout) {
    const std::uint64_t read_before = bytes_read_by(program_pid_);
    type(keys);
    return wait_until_read(read_before, keys.size(), timeout);
}

testing::AssertionResult TerminalSession::release_answers(std::string_view keys_before) {
    if (held_answers_.empty()) {
        return testing::AssertionFailure() << "no answer held\n" << screen_.dump();
    }
    std::string bytes(keys_before);
    bytes += held_answers_;
    held_answers_.clear();
    type(bytes);
    return testing::AssertionSuccess();
}

testing::AssertionResult TerminalSession::release_answers_and_wait_until_read(std::chrono::milliseconds timeout) {
    const std::uint64_t read_before = bytes_read_by(program_pid_);
    const std::size_t count = held_answers_.size();
    testing::AssertionResult released = release_answers();
    if (!released) return released;
    return wait_until_read(read_before, count, timeout);
}

testing::AssertionResult TerminalSession::wait_until_read(std::uint64_t read_before, std::size_t count,
                                                          std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int queued = 0;
        if (bytes_read_by(program_pid_) >= read_before + count && ioctl(slave_fd_, FIONREAD, &queued) == 0 &&
            queued == 0) {
            return testing::AssertionSuccess();
        }
        if (status_) {
            return testing::AssertionFailure() << "the program ended (" << *status_ << ") before reading its input";
        }
        if (Clock::now() >= deadline) {
            return testing::AssertionFailure() << "the input not read within " << timeout.count() << " ms\n"
                                               << screen_.dump();
        }
        pump(0);
        reap_if_ended();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

testing::AssertionResult TerminalSession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    const std::string wanted(text);
    return wait_for([&](const VirtualScreen& screen) { return screen.contains(wanted); },
                    "text \"" + wanted + "\" on the screen", timeout);
}

void TerminalSession::type(std::string_view keys) {
    while (!keys.empty() && !status_) {
        ssize_t count = write(master_fd_, keys.data(), keys.size());
        if (count > 0) {
            keys.remove_prefix(static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EAGAIN) {
            pump(10);
            reap_if_ended();
        } else if (count < 0 && errno != EINTR) {
            throw_errno("write to pty master");
        }
    }
}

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
        kill(program_pid_, signal);
    }
}

termios TerminalSession::settings_fields() const { return settings_of(slave_fd_); }

void TerminalSession::write_as_program(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = write(slave_fd_, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
        } else if (count < 0 && errno != EINTR) {
            throw_errno("write to pty slave");
        }
    }
}

void TerminalSession::close_terminal() {
    stop_reader();
    close(master_fd_);
    master_fd_ = -1;
}

void TerminalSession::resize(int rows, int columns) {
    // Whatever the program wrote before the resize meets the old size.
    pump(0);
    resize_with_output_on_its_way(rows, columns);
}

void TerminalSession::resize_with_output_on_its_way(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    screen_.resize(rows, columns);
    if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0) {
        throw_errno("TIOCSWINSZ");
    }
}

std::string TerminalSession::settings() const { return settings_text(settings_of(slave_fd_)); }

void TerminalSession::stop_taking_output() {
    // Output suspended this way stays suspended whatever termios settings the program sets.
    if (tcflow(slave_fd_, TCOOFF) != 0) {
        throw_errno("tcflow");
    }
}

void TerminalSession::restore_settings_at_start() {
    if (tcsetattr(slave_fd_, TCSANOW, &fields_at_start_) != 0) {
        throw_errno("tcsetattr");
    }
}

std::string TerminalSession::settings_once_ended(pid_t other, std::chrono::milliseconds timeout) const {
    if (!ends_within(other, timeout)) {
        return "";
    }
    const int fd = open_or_throw(slave_name_, O_RDWR | O_NOCTTY);
    const std::string text = settings_text(settings_of(fd));
    close(fd);
    return text;
}

int TerminalSession::kill_and_reap() {
    kill(program_pid_, SIGKILL);
    if (pid_ != program_pid_) {
        kill(pid_, SIGKILL);
    }
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return wait_status;
}

ExitStatus TerminalSession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && Clock::now() < deadline) {
        pump(std::min(remaining_ms(deadline), 50));
        reap_if_ended();
    }
    if (!status_) {
        ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms\n" << screen_.dump();
        status_ = ExitStatus::from_wait_status(kill_and_reap());
        collect_after_end();
    }
    return *status_;
}

}  // namespace e2e
