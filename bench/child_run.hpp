#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What one run of a child process cost.
struct RunResult {
    double seconds = 0;                // wall time from start to the child's end
    std::uint64_t terminal_bytes = 0;  // bytes the child sent to its terminal (pty runs only)
    long peak_rss_kib = 0;             // ru_maxrss of the child
    double user_seconds = 0;           // CPU time of the child in user mode (ru_utime)
    double system_seconds = 0;         // and in the kernel (ru_stime)
    int wait_status = 0;               // as wait4 gives it
    // Pty runs, in seconds from the start: when the first output arrived (and the keys were
    // typed), and the child's minor page faults then (minflt of /proc/PID/stat; -1: unread).
    double first_output_at = 0;
    long minor_faults_at_first_output = -1;
    // Pty runs with a TerminalReader that watches a file, in seconds from the start: when the
    // watched file first held its size (negative: never), and when the reader met the
    // terminal's end (every byte the child sent read).
    double watched_file_full_at = -1;
    double terminal_closed_at = 0;
};

// How the terminal of a pty run takes what the child sends.
struct TerminalReader {
    // At most this many bytes a second, evenly; 0: everything as soon as it comes.
    double bytes_per_second = 0;
    // A file in the child's directory whose size is watched while the child runs, and the size
    // at which it counts as full.
    std::string watched_file;
    std::uintmax_t watched_size = 0;
};

// Runs argv (argv[0] looked up in PATH) in directory dir, inside a new pseudo-terminal of
// width by height that is its controlling terminal and its standard input and outputs. Every
// byte the child sends is read at once and counted; keys are written to the terminal once, as
// soon as the child's first output has arrived. Returns when the child has ended and its
// terminal is closed.
RunResult run_in_pty(const std::vector<std::string>& argv, const std::filesystem::path& dir, const std::string& keys,
                     int width, int height);
// The same with a terminal that reads as `reader` says.
RunResult run_in_pty(const std::vector<std::string>& argv, const std::filesystem::path& dir, const std::string& keys,
                     int width, int height, const TerminalReader& reader);

// Runs argv in directory dir with standard input and outputs on /dev/null.
RunResult run_plain(const std::vector<std::string>& argv, const std::filesystem::path& dir);

// True when the child ended normally with status 0.
bool ended_well(const RunResult& result);
