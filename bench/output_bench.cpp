// Measures how fast the listing programs write to a terminal, against the floor of writing
// their result file in 128-byte blocks; how their peak memory grows with the listing; and how
// soon compositions shows its prompt, against a minimal raw-mode C program (raw_prompt, built
// beside this benchmark).
//
//   output_bench BIN_DIR            the whole benchmark, with each target marked PASS or MISS
//   output_bench --pty KEYS CMD...  one run of CMD in a fresh directory and terminal, for profiling

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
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
constexpr int start_runs = 21;
constexpr int terminal_width = 80;
constexpr int terminal_height = 25;
constexpr double sweep_ratio_target = 1.15;
constexpr std::uint64_t terminal_bytes_target = 1 << 20;
constexpr long rss_target_kib = 3584;
constexpr long rss_growth_target_kib = 256;
constexpr int rss_runs = 3;
constexpr double start_ratio_target = 1.5;
constexpr long start_faults_target = 200;

// One listing run: the program and the keys typed ahead (the entries, then the closing key),
// and its targets against the floor, wall time (fastest against fastest) and CPU time (median
// against median); 0: none.
struct Listing {
    const char* title;
    const char* program;
    const char* keys;
    const char* result_file;
    double ratio_target = 0;
    double cpu_ratio_target = 0;
};

constexpr Listing compositions_20{"compositions N=20", "compositions", "20\rx", "zh4a.txt", 1.05, 1.08};
constexpr Listing weak_compositions_10_12{
    "weak_compositions N=10 M=12", "weak_compositions", "10\r12\rx", "zh4b.txt", 1.07, 1.10};
constexpr Listing weak_compositions_12_10{"weak_compositions N=12 M=10", "weak_compositions", "12\r10\rx", "zh4b.txt"};

struct Figures {
    // Medians of the wall times, and the fastest runs.
    double program_seconds = 0;
    double floor_seconds = 0;
    double program_fastest = 0;
    double floor_fastest = 0;
    // Medians of the CPU times, user and system, of the program and of the floor, and of their
    // sums.
    double program_user = 0;
    double program_system = 0;
    double floor_user = 0;
    double floor_system = 0;
    double program_cpu = 0;
    double floor_cpu = 0;
    std::uint64_t terminal_bytes = 0;  // the most of any run
    long peak_rss_kib = 0;             // the most of any run
    std::uintmax_t result_bytes = 0;
    double ratio() const { return program_seconds / floor_seconds; }
    double fastest_ratio() const { return program_fastest / floor_fastest; }
    double cpu_ratio() const { return program_cpu / floor_cpu; }
};

// The result file is left in dir, so the caller must keep dir alive until it has read or moved the
// file. A relative bin_dir works although the child starts in dir, because spawn makes a program
// path with a slash absolute first.
RunResult run_listing(const fs::path& bin_dir, const Listing& listing, const fs::path& dir) {
    RunResult result =
        run_in_pty({(bin_dir / listing.program).string()}, dir, listing.keys, terminal_width, terminal_height);
    if (!ended_well(result)) throw std::runtime_error(std::string(listing.title) + ": the run did not end with 0");
    return result;
}

// The floor: the same bytes as the result file, written in 128-byte blocks by dd.
RunResult run_floor(const fs::path& reference, const fs::path& dir) {
    // The differing ibs and obs make dd regroup its data: one input block of 1 MiB goes out as
    // 8192 writes of 128 bytes. "copy" is relative and lands in dir, the child's working
    // directory; reference must be absolute for the same reason.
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
    std::vector<double> program_user, program_system, floor_user, floor_system, program_cpu, floor_cpu;
    Figures figures;
    for (int i = 0; i < run_count; ++i) {
        {
            TempDir dir;
            RunResult run = run_listing(bin_dir, listing, dir.path());
            program_times.push_back(run.seconds);
            program_user.push_back(run.user_seconds);
            program_system.push_back(run.system_seconds);
            program_cpu.push_back(run.user_seconds + run.system_seconds);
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
        floor_cpu.push_back(floor.user_seconds + floor.system_seconds);
    }
    figures.program_seconds = median(program_times);
    figures.floor_seconds = median(floor_times);
    figures.program_user = median(program_user);
    figures.program_system = median(program_system);
    figures.floor_user = median(floor_user);
    figures.floor_system = median(floor_system);
    figures.program_cpu = median(program_cpu);
    figures.floor_cpu = median(floor_cpu);
    figures.program_fastest = *std::min_element(program_times.begin(), program_times.end());
    figures.floor_fastest = *std::min_element(floor_times.begin(), floor_times.end());
    return figures;
}

// A single run, not a median; the title serves only the error message of run_listing.
long peak_rss_of_compositions(const fs::path& bin_dir, const char* keys) {
    TempDir dir;
    return run_listing(bin_dir, Listing{"compositions", "compositions", keys, "zh4a.txt"}, dir.path()).peak_rss_kib;
}

void print_figures(const Listing& listing, const Figures& f) {
    std::printf("%-28s %8.3f s %8.3f s %6.2f %8.3f s %8.3f s %6.2f %11llu B %8ld KiB %10ju B\n", listing.title,
                f.program_fastest, f.floor_fastest, f.fastest_ratio(), f.program_seconds, f.floor_seconds, f.ratio(),
                static_cast<unsigned long long>(f.terminal_bytes), f.peak_rss_kib, f.result_bytes);
}

void print_cpu_times(const Listing& listing, const Figures& f) {
    std::printf("%-28s %8.3f s %8.3f s %8.3f s %8.3f s %6.2f\n", listing.title, f.program_user, f.program_system,
                f.floor_user, f.floor_system, f.cpu_ratio());
}

// The listing's own targets: wall time fastest against fastest (the medians beside it) and
// CPU time; the floor is 1.00 for both.
void print_listing_targets(const Listing& listing, const Figures& f) {
    print_target(f.fastest_ratio() <= listing.ratio_target,
                 std::string(listing.title) + ": wall time " + fixed(f.fastest_ratio(), 3) +
                     " times the floor's, fastest against fastest (medians " + fixed(f.ratio(), 3) + "); at most " +
                     fixed(listing.ratio_target, 2) + ", floor 1.00");
    print_target(f.cpu_ratio() <= listing.cpu_ratio_target,
                 std::string(listing.title) + ": CPU time " + fixed(f.cpu_ratio(), 3) +
                     " times the floor's (medians); at most " + fixed(listing.cpu_ratio_target, 2) + ", floor 1.00");
}

void print_sweep_target(const Listing& listing, const Figures& f) {
    print_target(f.ratio() <= sweep_ratio_target, std::string(listing.title) + ": wall time " + fixed(f.ratio(), 2) +
                                                      " times the floor's (medians); at most " +
                                                      fixed(sweep_ratio_target, 2) + ", floor 1.00");
}

// From the start to the prompt's first byte on the terminal: compositions against raw_prompt,
// alternately, in fresh directories and terminals.
struct StartFigures {
    double program_fastest = 0;
    double floor_fastest = 0;
    double program_median = 0;
    double floor_median = 0;
    long program_faults = 0;  // median
    long floor_faults = 0;    // median
    double ratio() const { return program_fastest / floor_fastest; }
};

StartFigures measure_start(const fs::path& bin_dir, const fs::path& floor_program) {
    std::vector<double> program_times, floor_times;
    std::vector<long> program_faults, floor_faults;
    for (int i = 0; i < start_runs; ++i) {
        {
            TempDir dir;
            const RunResult run =
                run_listing(bin_dir, {"compositions N=1", "compositions", "1\rx", "zh4a.txt"}, dir.path());
            program_times.push_back(run.first_output_at);
            program_faults.push_back(run.minor_faults_at_first_output);
        }
        TempDir dir;
        const RunResult floor = run_in_pty({floor_program.string()}, dir.path(), "x", terminal_width, terminal_height);
        if (!ended_well(floor)) throw std::runtime_error("raw_prompt did not end with 0");
        floor_times.push_back(floor.first_output_at);
        floor_faults.push_back(floor.minor_faults_at_first_output);
    }
    StartFigures figures;
    figures.program_fastest = *std::min_element(program_times.begin(), program_times.end());
    figures.floor_fastest = *std::min_element(floor_times.begin(), floor_times.end());
    figures.program_median = median(program_times);
    figures.floor_median = median(floor_times);
    figures.program_faults = median(program_faults);
    figures.floor_faults = median(floor_faults);
    return figures;
}

void print_start_targets(const StartFigures& f) {
    print_target(f.ratio() <= start_ratio_target,
                 "compositions: start to first output " + fixed(f.program_fastest * 1e3, 3) + " ms, " +
                     fixed(f.ratio(), 2) + " times raw_prompt's " + fixed(f.floor_fastest * 1e3, 3) +
                     " ms, fastest against fastest (medians " + fixed(f.program_median * 1e3, 3) + " and " +
                     fixed(f.floor_median * 1e3, 3) + " ms); at most " + fixed(start_ratio_target, 2) + ", floor 1.00");
    print_target(f.program_faults <= start_faults_target,
                 "compositions: " + std::to_string(f.program_faults) + " minor page faults by the prompt (median); " +
                     "at most " + std::to_string(start_faults_target) + ", floor " + std::to_string(f.floor_faults) +
                     " (raw_prompt)");
}

// compositions for every N from 16 to 22: the listing doubles with each N, and the ratio to
// the floor should stay the same.
struct SweepRun {
    std::string title;
    std::string keys;
    Figures figures;
    // The returned pointers are good only while this SweepRun stays in place and its strings are
    // unchanged. Moving it can relocate short strings, so call this again after a move rather than
    // keep a Listing.
    Listing listing() const { return {title.c_str(), "compositions", keys.c_str(), "zh4a.txt"}; }
};

std::vector<SweepRun> measure_sweep(const fs::path& bin_dir) {
    std::vector<SweepRun> sweep;
    std::printf("\n%-28s %10s %10s %6s   (medians of %d runs)\n", "run", "program", "floor", "ratio", sweep_runs);
    // From 2^15 = 32768 lines at N=16 to 2^21 = 2097152 at N=22. Both ends are included, which
    // makes seven sizes with sweep_runs rounds each.
    for (int n = 16; n <= 22; ++n) {
        SweepRun run{"compositions N=" + std::to_string(n), std::to_string(n) + "\rx", {}};
        run.figures = measure(bin_dir, run.listing(), sweep_runs);
        std::printf("%-28s %8.3f s %8.3f s %6.2f\n", run.title.c_str(), run.figures.program_seconds,
                    run.figures.floor_seconds, run.figures.ratio());
        sweep.push_back(std::move(run));
    }
    return sweep;
}

int run_benchmark(const fs::path& bin_dir, const fs::path& floor_program) {
    std::printf("Terminal %dx%d; %d runs of each, program and floor alternately: the fastest wall times, then the\n"
                "medians.\n\n",
                terminal_width, terminal_height, runs);
    std::printf("%-28s %10s %10s %6s %10s %10s %6s %13s %12s %12s\n", "run", "fastest", "floor", "ratio", "median",
                "floor", "ratio", "to terminal", "peak RSS", "result file");
    Figures compositions = measure(bin_dir, compositions_20);
    print_figures(compositions_20, compositions);
    Figures weak = measure(bin_dir, weak_compositions_10_12);
    print_figures(weak_compositions_10_12, weak);
    Figures weak_12_10 = measure(bin_dir, weak_compositions_12_10);
    print_figures(weak_compositions_12_10, weak_12_10);

    std::printf("\n%-28s %10s %10s %10s %10s %6s   (CPU time, medians)\n", "run", "prog user", "prog sys", "floor user",
                "floor sys", "ratio");
    print_cpu_times(compositions_20, compositions);
    print_cpu_times(weak_compositions_10_12, weak);
    print_cpu_times(weak_compositions_12_10, weak_12_10);

    const std::vector<SweepRun> sweep = measure_sweep(bin_dir);

    // N = 10 fills neither the history nor the recent output, and needs less; from N = 16 on
    // both are full, and the peak must not grow with the listing. Three runs of each of those,
    // as one run's peak varies by some 100 KiB.
    const long rss_10 = peak_rss_of_compositions(bin_dir, "10\rx");
    long rss_full_least = std::numeric_limits<long>::max();
    long rss_full_most = 0;
    std::printf("\ncompositions peak RSS: N=10 %ld KiB", rss_10);
    for (const char* keys : {"16\rx", "20\rx", "22\rx"}) {
        std::printf(", N=%.2s", keys);
        for (int run = 0; run < rss_runs; ++run) {
            const long rss = peak_rss_of_compositions(bin_dir, keys);
            rss_full_least = std::min(rss_full_least, rss);
            rss_full_most = std::max(rss_full_most, rss);
            std::printf(" %ld", rss);
        }
    }
    std::printf(" KiB\n");

    const StartFigures start = measure_start(bin_dir, floor_program);
    std::printf("\nStart to first output, %d runs of each alternately: compositions fastest %.3f ms (median %.3f ms), "
                "raw_prompt fastest %.3f ms (median %.3f ms)\n",
                start_runs, start.program_fastest * 1e3, start.program_median * 1e3, start.floor_fastest * 1e3,
                start.floor_median * 1e3);

    std::printf("\nTargets\n");
    print_listing_targets(compositions_20, compositions);
    print_listing_targets(weak_compositions_10_12, weak);
    for (const SweepRun& run : sweep) print_sweep_target(run.listing(), run.figures);
    print_target(compositions.terminal_bytes <= terminal_bytes_target,
                 std::string(compositions_20.title) + ": sent to the terminal " +
                     fixed(static_cast<double>(compositions.terminal_bytes) / (1 << 20), 3) + " MiB (at most 1 MiB)");
    const long rss_most = std::max(rss_10, rss_full_most);
    print_target(rss_most <= rss_target_kib, "compositions: peak RSS " + std::to_string(rss_most) +
                                                 " KiB, the largest of N=10, 16, 20 and 22; at most " +
                                                 std::to_string(rss_target_kib) + " KiB");
    // Flat where the listing fills the history and the recent output (a shorter one needs less).
    const long spread = rss_full_most - rss_full_least;
    print_target(spread <= rss_growth_target_kib, "compositions: peak RSS from N=16 to 22 within " +
                                                      std::to_string(spread) + " KiB; at most " +
                                                      std::to_string(rss_growth_target_kib) + " KiB");
    print_start_targets(start);
    return 0;
}

int run_once(const std::string& keys, const std::vector<std::string>& command) {
    TempDir dir;
    RunResult run = run_in_pty(command, dir.path(), keys, terminal_width, terminal_height);
    std::printf("%.3f s, first output after %.3f ms with %ld minor faults, %llu bytes to the terminal, peak RSS %ld "
                "KiB, wait status %d\n",
                run.seconds, run.first_output_at * 1e3, run.minor_faults_at_first_output,
                static_cast<unsigned long long>(run.terminal_bytes), run.peak_rss_kib, run.wait_status);
    return ended_well(run) ? 0 : 1;
}

constexpr const char* usage = "usage: output_bench BIN_DIR\n"
                              "       output_bench --pty KEYS COMMAND...\n"
                              "The first runs the output benchmark on compositions and weak_compositions\n"
                              "in BIN_DIR (and raw_prompt from this program's own folder) and marks each\n"
                              "target PASS or MISS; the second runs COMMAND once in a fresh directory and\n"
                              "an 80 by 25 pseudo-terminal, types KEYS after its first output, and prints\n"
                              "its figures.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        if (args.size() >= 3 && args[0] == "--pty") return run_once(args[1], {args.begin() + 2, args.end()});
        if (args.size() == 1)
            return run_benchmark(args[0], fs::read_symlink("/proc/self/exe").parent_path() / "raw_prompt");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "output_bench: %s\n", error.what());
        return 1;
    }
    std::fputs(usage, stderr);
    return 2;
}
