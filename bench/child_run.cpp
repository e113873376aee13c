#include "child_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

// The spawn settings of one child: its directory and its standard descriptors. posix_spawn
// (not fork) keeps the bench's own memory out of the child's peak resident size.
class SpawnSetup {
public:
    explicit SpawnSetup(const std::filesystem::path& dir) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Opens path on descriptors 0, 1 and 2 of the child.
    void standard_descriptors_on(const char* path) {
        posix_spawn_file_actions_addopen(&actions, 0, path, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
    }

    // A program path with a slash is taken from the bench's directory, not the child's.
    pid_t spawn(std::vector<std::string> argv) {
        if (argv[0].find('/') != std::string::npos) argv[0] = std::filesystem::absolute(argv[0]).string();
        std::vector<char*> pointers;
        for (auto& arg : argv) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        pid_t pid = 0;
        int error = posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
        if (error != 0) fail(error, argv[0].c_str());
        return pid;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Reaps the child. Its end time is now, unless the result already holds it.
RunResult wait_for(pid_t pid, Clock::time_point start, std::uint64_t terminal_bytes, RunResult result = {}) {
    rusage usage{};
    while (::wait4(pid, &result.wait_status, 0, &usage) < 0)
        if (errno != EINTR) fail(errno, "wait4");
    if (result.seconds == 0) result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.terminal_bytes = terminal_bytes;
    result.peak_rss_kib = usage.ru_maxrss;
    const auto seconds_of = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    result.user_seconds = seconds_of(usage.ru_utime);
    result.system_seconds = seconds_of(usage.ru_stime);
    return result;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0)
            done += static_cast<std::size_t>(written);
        else if (errno != EINTR)
            fail(errno, "write to pty");
    }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether the child has ended, without reaping it.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The child's minor page faults so far: the tenth field of /proc/PID/stat, after the command
// name in parentheses (which may hold blanks); -1 when it cannot be read.
long minor_faults_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(line.substr(name_end + 2));
    std::string field;
    // State, ppid, pgrp, session, tty_nr, tpgid, flags, then minflt.
    for (int k = 0; k < 7; ++k) fields >> field;
    long faults = -1;
    fields >> faults;
    return faults;
}

// Reads the terminal's output as the reader says until every slave descriptor is closed (EIO),
// counting bytes. With a reader that watches a file, its timings and the child's end (which
// a slow reader may see long before the last byte) go into `result`.
std::uint64_t drain(int master, pid_t pid, const std::string& keys, const TerminalReader& reader,
                    const std::filesystem::path& dir, Clock::time_point start, RunResult& result) {
    static char buffer[1 << 16];
    const std::filesystem::path watched = reader.watched_file.empty() ? "" : dir / reader.watched_file;
    std::uint64_t total = 0;
    for (;;) {
        if (!watched.empty() && result.watched_file_full_at < 0) {
            std::error_code error;
            if (std::filesystem::file_size(watched, error) >= reader.watched_size && !error)
                result.watched_file_full_at = seconds_since(start);
        }
        if (!watched.empty() && result.seconds == 0 && has_ended(pid)) result.seconds = seconds_since(start);
        std::size_t room = sizeof buffer;
        if (reader.bytes_per_second > 0) {
            const double allowed = reader.bytes_per_second * seconds_since(start) - static_cast<double>(total);
            if (allowed < 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            room = std::min(room, static_cast<std::size_t>(allowed));
        }
        // While the file is watched, look at it at least every millisecond.
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, watched.empty() ? -1 : 1) == 0) continue;
        ssize_t got = ::read(master, buffer, room);
        if (got > 0) {
            if (total == 0) {
                result.first_output_at = seconds_since(start);
                result.minor_faults_at_first_output = minor_faults_of(pid);
                write_all(master, keys);
            }
            total += static_cast<std::uint64_t>(got);
        } else if (got == 0 || errno == EIO) {
            result.terminal_closed_at = seconds_since(start);
            return total;
        } else if (errno != EINTR) {
            fail(errno, "read from pty");
        }
    }
}

}  // namespace

RunResult run_in_pty(const std::vector<std::string>& argv, const std::filesystem::path& dir, const std::string& keys,
                     int width, int height) {
    return run_in_pty(argv, dir, keys, width, height, TerminalReader{});
}

RunResult run_in_pty(const std::vector<std::string>& argv, const std::filesystem::path& dir, const std::string& keys,
                     int width, int height, const TerminalReader& reader) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    int master = -1;
    int slave = -1;
    char slave_name[128];
    if (::openpty(&master, &slave, slave_name, nullptr, &size) != 0) fail(errno, "openpty");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    SpawnSetup setup(dir);
    // A session leader that opens a terminal gets it as its controlling terminal (/dev/tty).
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
    setup.standard_descriptors_on(slave_name);
    auto start = Clock::now();
    pid_t pid = setup.spawn(argv);
    ::close(slave);
    RunResult timings;
    std::uint64_t bytes = drain(master, pid, keys, reader, dir, start, timings);
    RunResult result = wait_for(pid, start, bytes, timings);
    ::close(master);
    return result;
}

RunResult run_plain(const std::vector<std::string>& argv, const std::filesystem::path& dir) {
    SpawnSetup setup(dir);
    setup.standard_descriptors_on("/dev/null");
    auto start = Clock::now();
    return wait_for(setup.spawn(argv), start, 0);
}

bool ended_well(const RunResult& result) {
    return WIFEXITED(result.wait_status) && WEXITSTATUS(result.wait_status) == 0;
}
