// Measures what a slow terminal costs the listings: compositions N=20 and weak_compositions
// N=10, M=12 with a terminal that reads 10 000 bytes a second against one that reads everything
// at once, and what goes to the terminal for one screenful of a short listing.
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
// From the result file whole until the terminal has read the last byte.
constexpr double read_after_listing_target = 1.0;
constexpr double terminal_mib_target = 2.0;

// One listing: the program, the keys typed after its first output (the entries, then the
// closing key), and its result file.
struct Listing {
    const char* title;
    const char* program;
    const char* keys;
    const char* result_file;
};

constexpr Listing compositions_20{"compositions N=20", "compositions", "20\rx", "zh4a.txt"};
constexpr Listing weak_compositions_10_12{"weak_compositions N=10 M=12", "weak_compositions", "10\r12\rx", "zh4b.txt"};

struct Timings {
    double listing_seconds = 0;  // from the typed keys until the result file is whole (median)
    double end_seconds = 0;      // from then until the program ended (the longest)
    double read_seconds = 0;     // from then until the terminal had read its last byte (the longest)
    std::uint64_t terminal_bytes = 0;
};

RunResult run_listing(const fs::path& bin_dir, const Listing& listing, const TerminalReader& reader,
                      const fs::path& dir) {
    RunResult run =
        run_in_pty({(bin_dir / listing.program).string()}, dir, listing.keys, terminal_width, terminal_height, reader);
    if (!ended_well(run)) throw std::runtime_error(std::string(listing.title) + ": the run did not end with 0");
    return run;
}

// The size of the listing's result file, from one run.
std::uintmax_t result_size(const fs::path& bin_dir, const Listing& listing) {
    TempDir dir;
    run_listing(bin_dir, listing, TerminalReader{}, dir.path());
    return fs::file_size(dir.path() / listing.result_file);
}

Timings measure(const fs::path& bin_dir, const Listing& listing, double bytes_per_second, std::uintmax_t full_size,
                int runs) {
    std::vector<double> times;
    std::vector<double> ends;
    std::vector<double> reads;
    Timings timings;
    for (int i = 0; i < runs; ++i) {
        TempDir dir;
        const TerminalReader reader{bytes_per_second, listing.result_file, full_size};
        RunResult run = run_listing(bin_dir, listing, reader, dir.path());
        if (run.watched_file_full_at < 0) throw std::runtime_error("the result file never became whole");
        times.push_back(run.watched_file_full_at - run.first_output_at);
        ends.push_back(run.seconds - run.watched_file_full_at);
        reads.push_back(run.terminal_closed_at - run.watched_file_full_at);
        timings.terminal_bytes = std::max(timings.terminal_bytes, run.terminal_bytes);
    }
    timings.listing_seconds = median(times);
    timings.end_seconds = *std::max_element(ends.begin(), ends.end());
    timings.read_seconds = *std::max_element(reads.begin(), reads.end());
    return timings;
}

void print_timings(const char* terminal, const Timings& t) {
    std::printf("  %-32s %8.3f s %8.3f s %8.3f s %12llu B\n", terminal, t.listing_seconds, t.end_seconds,
                t.read_seconds, static_cast<unsigned long long>(t.terminal_bytes));
}

struct Measured {
    const Listing* listing;
    Timings fast;
    Timings slow;
};

Measured measure_both(const fs::path& bin_dir, const Listing& listing) {
    const std::uintmax_t full_size = result_size(bin_dir, listing);
    std::printf("%s, result file %ju bytes\n", listing.title, full_size);
    Measured measured{&listing, measure(bin_dir, listing, 0, full_size, fast_runs), {}};
    print_timings("reads everything at once", measured.fast);
    measured.slow = measure(bin_dir, listing, slow_bytes_per_second, full_size, slow_runs);
    print_timings("reads 10 000 bytes a second", measured.slow);
    return measured;
}

void print_targets(const Measured& m) {
    const std::string title = m.listing->title;
    const double ratio = m.slow.listing_seconds / m.fast.listing_seconds;
    print_target(ratio <= listing_ratio_target, title + ": listing with the slow terminal " + fixed(ratio, 2) +
                                                    " times as long as with the fast one; at most " +
                                                    fixed(listing_ratio_target, 2) + ", floor 1.00");
    print_target(m.slow.read_seconds <= read_after_listing_target,
                 title + ": slow terminal read its last byte " + fixed(m.slow.read_seconds, 3) +
                     " s after the result file was whole; at most " + fixed(read_after_listing_target, 1) + " s");
}

int run_benchmark(const fs::path& bin_dir) {
    std::printf("In a %dx%d terminal. listing: from the typed keys until the result file is whole (median of "
                "%d runs with the fast terminal, %d with the slow one); end: from then until the program ended; "
                "read: until the terminal had read its last byte (the longest of the runs).\n\n",
                terminal_width, terminal_height, fast_runs, slow_runs);
    std::printf("  %-32s %10s %10s %10s %14s\n", "terminal", "listing", "end", "read", "to terminal");
    const Measured compositions = measure_both(bin_dir, compositions_20);
    const Measured weak = measure_both(bin_dir, weak_compositions_10_12);

    TempDir dir;
    const RunResult six =
        run_listing(bin_dir, {"compositions N=6", "compositions", "6\rx", "zh4a.txt"}, TerminalReader{}, dir.path());
    std::printf("\ncompositions N=6 (the prompt, 32 lines and the closing line: 35 rows): %llu B to the terminal\n",
                static_cast<unsigned long long>(six.terminal_bytes));

    const double mib = static_cast<double>(compositions.fast.terminal_bytes) / (1 << 20);
    std::printf("\nTargets\n");
    print_targets(compositions);
    print_targets(weak);
    print_target(mib <= terminal_mib_target, "fast terminal: compositions N=20 sent " + fixed(mib, 3) +
                                                 " MiB to the terminal; at most " + fixed(terminal_mib_target, 0) +
                                                 " MiB");
    return 0;
}

constexpr const char* usage = "usage: terminal_bench BIN_DIR\n"
                              "Runs compositions and weak_compositions from BIN_DIR in a pseudo-terminal\n"
                              "that reads slowly and in one that reads at once, and marks each target PASS\n"
                              "or MISS.\n";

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
