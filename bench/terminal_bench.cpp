// Measures what a slow terminal costs the listing: compositions N=20 with a terminal that reads
// 10 000 bytes a second against one that reads everything at once, and what goes to the
// terminal for one screenful of a short listing.
//
//   terminal_bench BIN_DIR

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_report.hpp"
#include "child_run.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr int fast_runs = 7;
constexpr int slow_runs = 3;
constexpr int terminal_width = 80;
constexpr int terminal_height = 25;
constexpr double slow_bytes_per_second = 10'000;
constexpr double listing_ratio_target = 1.25;
constexpr double end_after_listing_target = 1.0;
constexpr double terminal_mib_target = 2.0;

struct Timings {
    double listing_seconds = 0;  // from the typed Enter until the result file is whole
    double end_seconds = 0;      // from then until the program ended
    std::uint64_t terminal_bytes = 0;
};

RunResult run_compositions(const fs::path& bin_dir, const std::string& keys, const TerminalReader& reader,
                           const fs::path& dir) {
    RunResult run =
        run_in_pty({(bin_dir / "compositions").string()}, dir, keys, terminal_width, terminal_height, reader);
    if (!ended_well(run)) throw std::runtime_error("compositions did not end with 0");
    return run;
}

// The size of the N=20 result file, from one run.
std::uintmax_t result_size(const fs::path& bin_dir) {
    TempDir dir;
    run_compositions(bin_dir, "20\rx", TerminalReader{}, dir.path());
    return fs::file_size(dir.path() / "zh4a.txt");
}

Timings measure(const fs::path& bin_dir, double bytes_per_second, std::uintmax_t full_size, int runs) {
    std::vector<double> listing;
    std::vector<double> end;
    Timings timings;
    for (int i = 0; i < runs; ++i) {
        TempDir dir;
        const TerminalReader reader{bytes_per_second, "zh4a.txt", full_size};
        RunResult run = run_compositions(bin_dir, "20\rx", reader, dir.path());
        if (run.watched_file_full_at < 0) throw std::runtime_error("the result file never became whole");
        listing.push_back(run.watched_file_full_at - run.keys_typed_at);
        end.push_back(run.seconds - run.watched_file_full_at);
        timings.terminal_bytes = std::max(timings.terminal_bytes, run.terminal_bytes);
    }
    timings.listing_seconds = median(listing);
    timings.end_seconds = *std::max_element(end.begin(), end.end());
    return timings;
}

int run_benchmark(const fs::path& bin_dir) {
    const std::uintmax_t full_size = result_size(bin_dir);
    std::printf("compositions N=20 in a %dx%d terminal; listing: from the typed Enter until the result file holds "
                "its %ju bytes (median); end: from then until the program ended (the longest).\n\n",
                terminal_width, terminal_height, full_size);
    std::printf("%-34s %10s %10s %14s\n", "terminal", "listing", "end", "to terminal");
    const Timings fast = measure(bin_dir, 0, full_size, fast_runs);
    std::printf("%-34s %8.3f s %8.3f s %12llu B\n", "reads everything at once", fast.listing_seconds, fast.end_seconds,
                static_cast<unsigned long long>(fast.terminal_bytes));
    const Timings slow = measure(bin_dir, slow_bytes_per_second, full_size, slow_runs);
    std::printf("%-34s %8.3f s %8.3f s %12llu B\n", "reads 10 000 bytes a second", slow.listing_seconds,
                slow.end_seconds, static_cast<unsigned long long>(slow.terminal_bytes));

    TempDir dir;
    const RunResult six = run_compositions(bin_dir, "6\rx", TerminalReader{}, dir.path());
    std::printf("\ncompositions N=6 (the prompt, 32 lines and the closing line: 35 rows): %llu B to the terminal\n",
                static_cast<unsigned long long>(six.terminal_bytes));

    const double ratio = slow.listing_seconds / fast.listing_seconds;
    const double mib = static_cast<double>(fast.terminal_bytes) / (1 << 20);
    std::printf("\nTargets\n");
    print_target(ratio <= listing_ratio_target, "N=20 listing with the slow terminal " + fixed(ratio, 2) +
                                                    " times as long as with the fast one (at most " +
                                                    fixed(listing_ratio_target, 2) + ")");
    print_target(slow.end_seconds <= end_after_listing_target,
                 "slow terminal: the program ended " + fixed(slow.end_seconds, 3) + " s after the listing (at most " +
                     fixed(end_after_listing_target, 1) + " s)");
    print_target(mib <= terminal_mib_target, "fast terminal: N=20 sent " + fixed(mib, 3) +
                                                 " MiB to the terminal (at most " + fixed(terminal_mib_target, 0) +
                                                 " MiB)");
    return 0;
}

constexpr const char* usage = "usage: terminal_bench BIN_DIR\n"
                              "Runs compositions from BIN_DIR in a pseudo-terminal that reads slowly and in\n"
                              "one that reads at once, and marks each target PASS or MISS.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        return run_benchmark(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "terminal_bench: %s\n", error.what());
        return 1;
    }
}
