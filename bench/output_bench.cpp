// Measures how fast the listing programs write to a terminal, against the floor of writing
// their result file in 128-byte blocks, and how their peak memory grows with the listing.
//
//   output_bench BIN_DIR            the whole benchmark, with each target marked PASS or MISS
//   output_bench --pty KEYS CMD...  one run of CMD in a fresh directory and terminal, for profiling

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_report.hpp"
#include "child_run.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr int runs = 7;
constexpr int sweep_runs = 5;
constexpr int terminal_width = 80;
constexpr int terminal_height = 25;
constexpr double ratio_target = 1.10;
constexpr double sweep_ratio_target = 1.15;
constexpr std::uint64_t terminal_bytes_target = 1 << 20;
constexpr long rss_growth_target_kib = 256;

// One listing run: the program and the keys typed ahead (the entries, then the closing key).
struct Listing {
    const char* title;
    const char* program;
    const char* keys;
    const char* result_file;
};

constexpr Listing compositions_20{"compositions N=20", "compositions", "20\rx", "zh4a.txt"};
constexpr Listing weak_compositions_10_12{"weak_compositions N=10 M=12", "weak_compositions", "10\r12\rx", "zh4b.txt"};
constexpr Listing weak_compositions_12_10{"weak_compositions N=12 M=10", "weak_compositions", "12\r10\rx", "zh4b.txt"};

struct Figures {
    double program_seconds = 0;
    double floor_seconds = 0;
    // Medians of the CPU times, user and system, of the program and of the floor.
    double program_user = 0;
    double program_system = 0;
    double floor_user = 0;
    double floor_system = 0;
    std::uint64_t terminal_bytes = 0;  // the most of any run
    long peak_rss_kib = 0;             // the most of any run
    std::uintmax_t result_bytes = 0;
    double ratio() const { return program_seconds / floor_seconds; }
};

RunResult run_listing(const fs::path& bin_dir, const Listing& listing, const fs::path& dir) {
    RunResult result =
        run_in_pty({(bin_dir / listing.program).string()}, dir, listing.keys, terminal_width, terminal_height);
    if (!ended_well(result)) throw std::runtime_error(std::string(listing.title) + ": the run did not end with 0");
    return result;
}

// The floor: the same bytes as the result file, written in 128-byte blocks by dd.
RunResult run_floor(const fs::path& reference, const fs::path& dir) {
    RunResult result =
        run_plain({"dd", "if=" + reference.string(), "of=copy", "ibs=1M", "obs=128", "status=none"}, dir);
    if (!ended_well(result)) throw std::runtime_error("dd failed");
    return result;
}

// Program and floor alternately, each run in a fresh directory.
Figures measure(const fs::path& bin_dir, const Listing& listing, int run_count = runs) {
    TempDir kept;
    const fs::path reference = kept.path() / listing.result_file;
    std::vector<double> program_times;
    std::vector<double> floor_times;
    std::vector<double> program_user, program_system, floor_user, floor_system;
    Figures figures;
    for (int i = 0; i < run_count; ++i) {
        {
            TempDir dir;
            RunResult run = run_listing(bin_dir, listing, dir.path());
            program_times.push_back(run.seconds);
            program_user.push_back(run.user_seconds);
            program_system.push_back(run.system_seconds);
            figures.terminal_bytes = std::max(figures.terminal_bytes, run.terminal_bytes);
            figures.peak_rss_kib = std::max(figures.peak_rss_kib, run.peak_rss_kib);
            const fs::path result = dir.path() / listing.result_file;
            if (i == 0) {
                fs::rename(result, reference);
                figures.result_bytes = fs::file_size(reference);
            } else if (fs::file_size(result) != figures.result_bytes) {
                throw std::runtime_error(std::string(listing.title) + ": result files of two runs differ in size");
            }
        }
        TempDir dir;
        const RunResult floor = run_floor(reference, dir.path());
        floor_times.push_back(floor.seconds);
        floor_user.push_back(floor.user_seconds);
        floor_system.push_back(floor.system_seconds);
    }
    figures.program_seconds = median(program_times);
    figures.floor_seconds = median(floor_times);
    figures.program_user = median(program_user);
    figures.program_system = median(program_system);
    figures.floor_user = median(floor_user);
    figures.floor_system = median(floor_system);
    return figures;
}

long peak_rss_of_compositions(const fs::path& bin_dir, const char* keys) {
    TempDir dir;
    return run_listing(bin_dir, Listing{"compositions", "compositions", keys, "zh4a.txt"}, dir.path()).peak_rss_kib;
}

void print_figures(const Listing& listing, const Figures& f) {
    std::printf("%-28s %8.3f s %8.3f s %6.2f %11llu B %8ld KiB %10ju B\n", listing.title, f.program_seconds,
                f.floor_seconds, f.ratio(), static_cast<unsigned long long>(f.terminal_bytes), f.peak_rss_kib,
                f.result_bytes);
}

void print_cpu_times(const Listing& listing, const Figures& f) {
    std::printf("%-28s %8.3f s %8.3f s %8.3f s %8.3f s\n", listing.title, f.program_user, f.program_system,
                f.floor_user, f.floor_system);
}

void print_ratio_target(const Listing& listing, const Figures& f, double target = ratio_target) {
    print_target(f.ratio() <= target, std::string(listing.title) + ": wall-time ratio to the floor " +
                                          fixed(f.ratio(), 2) + " (at most " + fixed(target, 2) + ")");
}

// compositions for every N from 16 to 22: the listing doubles with each N, and the ratio to
// the floor should stay the same.
struct SweepRun {
    std::string title;
    std::string keys;
    Figures figures;
    Listing listing() const { return {title.c_str(), "compositions", keys.c_str(), "zh4a.txt"}; }
};

std::vector<SweepRun> measure_sweep(const fs::path& bin_dir) {
    std::vector<SweepRun> sweep;
    std::printf("\n%-28s %10s %10s %6s   (medians of %d runs)\n", "run", "program", "floor", "ratio", sweep_runs);
    for (int n = 16; n <= 22; ++n) {
        SweepRun run{"compositions N=" + std::to_string(n), std::to_string(n) + "\rx", {}};
        run.figures = measure(bin_dir, run.listing(), sweep_runs);
        std::printf("%-28s %8.3f s %8.3f s %6.2f\n", run.title.c_str(), run.figures.program_seconds,
                    run.figures.floor_seconds, run.figures.ratio());
        sweep.push_back(std::move(run));
    }
    return sweep;
}

int run_benchmark(const fs::path& bin_dir) {
    std::printf("Terminal %dx%d; wall times are medians of %d runs, program and floor alternately.\n\n", terminal_width,
                terminal_height, runs);
    std::printf("%-28s %10s %10s %6s %13s %12s %12s\n", "run", "program", "floor", "ratio", "to terminal", "peak RSS",
                "result file");
    Figures compositions = measure(bin_dir, compositions_20);
    print_figures(compositions_20, compositions);
    Figures weak = measure(bin_dir, weak_compositions_10_12);
    print_figures(weak_compositions_10_12, weak);
    Figures weak_12_10 = measure(bin_dir, weak_compositions_12_10);
    print_figures(weak_compositions_12_10, weak_12_10);

    std::printf("\n%-28s %10s %10s %10s %10s   (CPU time, medians)\n", "run", "prog user", "prog sys", "floor user",
                "floor sys");
    print_cpu_times(compositions_20, compositions);
    print_cpu_times(weak_compositions_10_12, weak);
    print_cpu_times(weak_compositions_12_10, weak_12_10);

    const std::vector<SweepRun> sweep = measure_sweep(bin_dir);

    long rss_10 = peak_rss_of_compositions(bin_dir, "10\rx");
    long rss_22 = peak_rss_of_compositions(bin_dir, "22\rx");
    long growth = rss_22 - rss_10;
    std::printf("\ncompositions peak RSS: N=10 %ld KiB, N=22 %ld KiB\n", rss_10, rss_22);

    std::printf("\nTargets\n");
    print_ratio_target(compositions_20, compositions);
    print_ratio_target(weak_compositions_10_12, weak);
    for (const SweepRun& run : sweep) print_ratio_target(run.listing(), run.figures, sweep_ratio_target);
    print_target(compositions.terminal_bytes <= terminal_bytes_target,
                 std::string(compositions_20.title) + ": sent to the terminal " +
                     fixed(static_cast<double>(compositions.terminal_bytes) / (1 << 20), 3) + " MiB (at most 1 MiB)");
    // Only growth counts: a lower peak for the longer listing is no miss.
    print_target(growth <= rss_growth_target_kib, "compositions: peak RSS N=22 minus N=10 " + std::to_string(growth) +
                                                      " KiB (at most " + std::to_string(rss_growth_target_kib) +
                                                      " KiB)");
    return 0;
}

int run_once(const std::string& keys, const std::vector<std::string>& command) {
    TempDir dir;
    RunResult run = run_in_pty(command, dir.path(), keys, terminal_width, terminal_height);
    std::printf("%.3f s, %llu bytes to the terminal, peak RSS %ld KiB, wait status %d\n", run.seconds,
                static_cast<unsigned long long>(run.terminal_bytes), run.peak_rss_kib, run.wait_status);
    return ended_well(run) ? 0 : 1;
}

constexpr const char* usage = "usage: output_bench BIN_DIR\n"
                              "       output_bench --pty KEYS COMMAND...\n"
                              "The first runs the output benchmark on compositions and weak_compositions\n"
                              "in BIN_DIR and marks each target PASS or MISS; the second runs COMMAND once\n"
                              "in a fresh directory and an 80 by 25 pseudo-terminal, types KEYS after its\n"
                              "first output, and prints its figures.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        if (args.size() >= 3 && args[0] == "--pty") return run_once(args[1], {args.begin() + 2, args.end()});
        if (args.size() == 1) return run_benchmark(args[0]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "output_bench: %s\n", error.what());
        return 1;
    }
    std::fputs(usage, stderr);
    return 2;
}
