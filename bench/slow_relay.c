/* A slow link for trying the programs by hand: runs a command in a pseudo-terminal of its
 * own terminal's size and passes the command's output on to its own terminal at most at the
 * given bytes a second (as an ssh link that slow would), what is typed on at once.
 *
 *   slow_relay BYTES_PER_SECOND COMMAND [ARGUMENT...]
 *
 * Ends when the command's terminal is closed; its own terminal is put back as it was. */

#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* What an idle link passes on at once. */
static const double burst_bytes = 256;

static double seconds_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 3 || atof(argv[1]) <= 0) {
        fputs("usage: slow_relay BYTES_PER_SECOND COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    const double bytes_per_second = atof(argv[1]);
    struct winsize size = {.ws_row = 25, .ws_col = 80};
    ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
    struct termios saved;
    const int own_terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    int master = -1;
    const pid_t child = forkpty(&master, NULL, own_terminal ? &saved : NULL, &size);
    if (child < 0) {
        perror("slow_relay: forkpty");
        return 1;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror("slow_relay: exec");
        _exit(127);
    }
    if (own_terminal) {
        struct termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    const double start = seconds_now();
    double passed = 0;
    char buffer[4096];
    for (;;) {
        /* What the link may carry by now, and when the next byte may go; an idle link saves
         * up no more than a small burst. */
        const double carried = bytes_per_second * (seconds_now() - start);
        if (carried - passed > burst_bytes) passed = carried - burst_bytes;
        const double allowed = carried - passed;
        struct pollfd ready[2] = {{.fd = STDIN_FILENO, .events = POLLIN}, {.fd = master, .events = POLLIN}};
        const int watched = allowed >= 1 ? 2 : 1;
        const int timeout_ms = allowed >= 1 ? -1 : 1 + (int)(1000 * (1 - allowed) / bytes_per_second);
        if (poll(ready, (nfds_t)watched, timeout_ms) < 0 && errno != EINTR) break;
        if (ready[0].revents & POLLIN) {
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0 && write(master, buffer, (size_t)got) < 0) break;
        }
        if (watched == 2 && (ready[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            size_t room = allowed < (double)sizeof buffer ? (size_t)allowed : sizeof buffer;
            const ssize_t got = read(master, buffer, room);
            if (got <= 0) break;
            if (write(STDOUT_FILENO, buffer, (size_t)got) < 0) break;
            passed += (double)got;
        }
    }
    if (own_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
