#include "host/posix_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "host/signal_flags.hpp"
#include "text/byte_codes.hpp"

namespace console_io {

namespace {

using namespace detail;

// Kept where the signal handlers can reach them: restoring is one tcsetattr.
int saved_tty = -1;
termios saved_settings{};
int wake_read = -1;
int wake_write = -1;

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};
// Every signal whose default action ends the process and that can be caught, apart from the
// stop requests above, the two ignored ones and the real-time signals (numbered at run time).
constexpr int fatal_signals[] = {
    SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV, SIGSYS,
    SIGXCPU,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The signals blocked while the end steps restore the terminal.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int signal_limit = NSIG;
struct sigaction saved_actions[signal_limit];
bool action_saved[signal_limit];

// The model of a larger window is capped at this many columns and rows.
constexpr int largest_screen_side = 1000;

void restore_saved_settings() {
    if (saved_tty >= 0) tcsetattr(saved_tty, TCSANOW, &saved_settings);
}

void wake() {
    if (wake_write < 0) return;
    int saved_errno = errno;
    char byte = 0;
    [[maybe_unused]] auto written = ::write(wake_write, &byte, 1);
    errno = saved_errno;
}

void on_signal(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            break_pending = 1;
            break;
        case SIGTERM:
        case SIGHUP:
            stop_requested = 1;
            host_event_pending = 1;
            break;
        case SIGTSTP:
            suspend_requested = 1;
            host_event_pending = 1;
            break;
        case SIGCONT:
            continued = 1;
            host_event_pending = 1;
            break;
        case SIGWINCH:
            resized = 1;
            host_event_pending = 1;
            break;
        default:
            break;
    }
    wake();
}

// A crash must not leave the terminal in the program's mode: restore, then die of the same
// signal with its default action (the handler was installed with SA_RESETHAND).
void on_fatal_signal(int signal_number) {
    restore_saved_settings();
    raise(signal_number);
}

void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    action_saved[signal_number] = sigaction(signal_number, &action, &saved_actions[signal_number]) == 0;
}

// Without SA_RESTART: a signal interrupts a blocking open, read or write (EINTR), so that
// the program looks at the flags at once.
void install_handlers() {
    for (int s : handled_signals) install(s, on_signal, 0);
    for (int s : ignored_signals) install(s, SIG_IGN, 0);
    for (int s : fatal_signals) install(s, on_fatal_signal, SA_RESETHAND);
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX && s < signal_limit; ++s) install(s, on_fatal_signal, SA_RESETHAND);
#endif
}

void block_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : stop_signals) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
}

void restore_handlers() {
    for (int s = 0; s < signal_limit; ++s)
        if (action_saved[s]) {
            sigaction(s, &saved_actions[s], nullptr);
            action_saved[s] = false;
        }
}

void drain_wake_pipe() {
    char bytes[64];
    while (::read(wake_read, bytes, sizeof bytes) > 0) {
    }
}

termios program_mode_from(const termios& saved) {
    termios mode = saved;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    mode.c_lflag |= ISIG | NOFLSH;
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_cc[VINTR] = 3;  // Ctrl-C, the break key, whatever the user's own setting
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

}  // namespace

bool PosixTerminal::open() {
    tty_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty_ < 0) return false;
    if (tcgetattr(tty_, &saved_settings) != 0) {
        ::close(tty_);
        tty_ = -1;
        return false;
    }
    WindowSize size = window_size();
    width_ = std::min(size.columns, largest_screen_side);
    height_ = std::min(size.rows, largest_screen_side);
    return true;
}

void PosixTerminal::take() {
    // Written without blocking (the program's own open file description of /dev/tty, so the
    // shell's is not changed): what the terminal does not take at once waits in the console.
    fcntl(tty_, F_SETFL, fcntl(tty_, F_GETFL) | O_NONBLOCK);
    erase_character_ = saved_settings.c_cc[VERASE] == _POSIX_VDISABLE ? 127 : saved_settings.c_cc[VERASE];
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        wake_read = pipe_ends[0];
        wake_write = pipe_ends[1];
    }
    saved_tty = tty_;
    install_handlers();
    program_mode_ = program_mode_from(saved_settings);
    enter_program_mode();
    typed_before_start_ = input_queued();
    enter_typed_as_lf_ = (saved_settings.c_iflag & ICRNL) != 0 && (saved_settings.c_iflag & IGNCR) == 0;
}

void PosixTerminal::close() {
    // A second stop request (a shell passes SIGHUP on, then hangs up) must not find the old
    // dispositions back while the terminal is still in the program's mode.
    block_stop_signals();
    restore_saved_settings();
    restore_handlers();
    saved_tty = -1;
    if (tty_ >= 0) ::close(tty_);
    tty_ = -1;
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
    wake_read = wake_write = -1;
}

void PosixTerminal::enter_program_mode() {
    if (tty_ >= 0) tcsetattr(tty_, TCSANOW, &program_mode_);
}

void PosixTerminal::mark_gone() {
    stop_requested = 1;
    host_event_pending = 1;
}

InputState PosixTerminal::wait_for_input(int timeout_ms) {
    pollfd fds[2] = {{tty_, POLLIN, 0}, {wake_read, POLLIN, 0}};
    int count = ::poll(fds, wake_read >= 0 ? 2 : 1, timeout_ms);
    // Every wake by a signal empties the wake pipe, or the next wait would end at once.
    if (count < 0 || (wake_read >= 0 && (fds[1].revents & POLLIN))) {
        if (wake_read >= 0) drain_wake_pipe();
        return InputState::interrupted;
    }
    if (count == 0) return InputState::timeout;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        mark_gone();
        return InputState::gone;
    }
    return (fds[0].revents & POLLIN) ? InputState::ready : InputState::timeout;
}

std::optional<std::uint8_t> PosixTerminal::take_input_byte() {
    std::uint8_t byte = 0;
    ssize_t got = ::read(tty_, &byte, 1);
    if (got == 1) {
        if (typed_before_start_ > 0) {
            --typed_before_start_;
            if (byte == lf && enter_typed_as_lf_) byte = cr;
        }
        return byte;
    }
    // Interrupted: the caller looks at the flags and asks again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
    mark_gone();
    return std::nullopt;
}

bool PosixTerminal::input_waiting() {
    pollfd fd{tty_, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return false;
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        mark_gone();
        return false;
    }
    return (fd.revents & POLLIN) != 0;
}

int PosixTerminal::input_queued() {
    int count = 0;
    return ioctl(tty_, FIONREAD, &count) == 0 && count > 0 ? count : 0;
}

void PosixTerminal::discard_input() {
    tcflush(tty_, TCIFLUSH);
    typed_before_start_ = 0;
}

std::size_t PosixTerminal::write_output(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        ssize_t written = ::write(tty_, bytes.data() + taken, bytes.size() - taken);
        if (written > 0) {
            taken += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            return taken;
        } else {
            mark_gone();
            return bytes.size();
        }
    }
    return taken;
}

OutputState PosixTerminal::wait_for_output_room(int timeout_ms, bool woken_by_signals) {
    pollfd fds[2] = {{tty_, POLLOUT, 0}, {wake_read, POLLIN, 0}};
    const nfds_t watched = woken_by_signals && wake_read >= 0 ? 2 : 1;
    int count = ::poll(fds, watched, timeout_ms);
    if (count < 0) return OutputState::interrupted;
    if (watched == 2 && (fds[1].revents & POLLIN)) {
        if (!(stop_requested || break_pending)) drain_wake_pipe();
        return OutputState::interrupted;
    }
    if (count == 0) return OutputState::timeout;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        mark_gone();
        return OutputState::gone;
    }
    return OutputState::room;
}

WindowSize PosixTerminal::window_size() {
    winsize size{};
    if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) return {size.ws_col, size.ws_row};
    return {width_, height_};
}

void PosixTerminal::suspend() {
    restore_saved_settings();
    struct sigaction stop_action {};
    stop_action.sa_handler = SIG_DFL;
    sigemptyset(&stop_action.sa_mask);
    sigaction(SIGTSTP, &stop_action, nullptr);
    raise(SIGTSTP);
    // Here the process has been continued.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    enter_program_mode();
}

}  // namespace console_io
