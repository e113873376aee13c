// Start-up under every limit of address space, stepped finely from below the lowest at which
// the C library starts a program to above what its console needs: the program runs, or it
// says in one line that it has not enough memory, with status 1, its terminal and files left
// alone; --help gives its text (or that line). Little above the C library's own need, the
// memory for a thrown exception is gone too, so no start-up may rely on one. A program that
// has started has all the memory it needs: at the lowest limits at which they run, the
// listings run to their end, through the view's largest updates.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "detached_run.hpp"
#include "program_texts.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The programs under test are built with the sanitizers, which reserve far more address space
// than any of these limits.
#ifdef ZH_PROGRAMS_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Below the lowest limit at which the C library starts any of the programs, and the step.
constexpr int first_limit_kib = 2560;
constexpr int limit_step_kib = 4;
// The scan ends once the program has run at this many limits in a row; reaching the largest
// limit without that fails it.
constexpr int runs_that_end_the_scan = 4;
constexpr int largest_limit_kib = 64 * 1024;

struct Program {
    std::string name;
    std::string data_file;   // a file it reads, given to it, or nothing
    std::string first_text;  // what its screen shows once it runs
    // The entries of a listing of thousands of rows, more than the view keeps of the rows that
    // scrolled off, so that its updates are the largest; nothing for the other programs.
    std::string listing = {};
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const Program programs[] = {
    {"power_product", "", texts::prompt_a},
    {"class_tally", "zh2b.txt", texts::tally_closing_line},
    {"town_tally", "zh2a.txt", texts::tally_closing_line},
    {"compositions", "", texts::prompt_n, "14\r"},               // 8192 rows
    {"weak_compositions", "", texts::weak_prompt_n, "12\r6\r"},  // 6188 rows
};

const std::string data_file_bytes = "9\r\na\r\n";

enum class Outcome { not_started, no_memory, answered, runs, wrong };

const char* name_of(Outcome outcome) {
    switch (outcome) {
        case Outcome::not_started:
            return "not started by the C library";
        case Outcome::no_memory:
            return "not enough memory";
        case Outcome::answered:
            return "answered";
        case Outcome::runs:
            return "runs";
        case Outcome::wrong:
            break;
    }
    return "wrong";
}

// What one run came to, and for a wrong one what was seen.
struct Seen {
    Outcome outcome;
    std::string details = {};
};

// The program with the arguments, started by a shell under the limit.
ProgramCall limited(const Program& program, int limit_kib, const std::vector<std::string>& arguments,
                    const fs::path& dir) {
    std::string script = "ulimit -S -v " + std::to_string(limit_kib) + " && exec \"$0\"";
    for (std::size_t k = 1; k <= arguments.size(); ++k) script += " \"$" + std::to_string(k) + "\"";
    std::vector<std::string> shell_arguments = {"-c", script, program_path(program.name)};
    shell_arguments.insert(shell_arguments.end(), arguments.begin(), arguments.end());
    return {"/bin/sh", shell_arguments, dir};
}

// The loader or the C library failing to start the process.
bool not_started(const ExitStatus& status) { return status == ExitStatus::exited(127); }

// --help under the limit, against its text without one.
Seen help_under(const Program& program, int limit_kib, const std::string& usage) {
    const DetachedResult answer = run_without_terminal(limited(program, limit_kib, {"--help"}, {}));
    if (not_started(answer.status)) return {Outcome::not_started};
    if (answer.status == ExitStatus::exited(0) && answer.standard_output == usage && answer.standard_error.empty())
        return {Outcome::answered};
    if (answer.status == ExitStatus::exited(1) && answer.standard_output.empty() &&
        answer.standard_error == program.name + ": not enough memory\n")
        return {Outcome::no_memory};
    std::ostringstream details;
    details << answer.status << ", standard output \"" << answer.standard_output << "\", standard error \""
            << answer.standard_error << "\"";
    return {Outcome::wrong, details.str()};
}

// Whether the program shows the text before it ends. Looked at every few milliseconds, so that
// an end is seen at once: a scan starts a program hundreds of times.
bool shows_before_its_end(TerminalSession& run, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + default_timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.wait_for_text(text, std::chrono::milliseconds(2))) return true;
        if (run.ended()) return false;
    }
    return false;
}

// A run that has started under the limit: its listing to the end and the closing key, or a
// stop request.
Seen run_on(TerminalSession& run, const Program& program) {
    std::ostringstream details;
    if (program.listing.empty()) {
        run.send_signal(SIGTERM);
        const ExitStatus status = run.wait_exit();
        if (status == ExitStatus::exited(255) && run.settings_at_exit() == run.settings_at_start())
            return {Outcome::runs};
        details << "a run that ended with " << status << "\n" << run.screen().dump();
        return {Outcome::wrong, details.str()};
    }
    run.type(program.listing);
    if (!run.wait_for_text(texts::power_closing_line)) {
        details << "a listing that did not reach its closing line, " << run.wait_exit() << "\n" << run.screen().dump();
        return {Outcome::wrong, details.str()};
    }
    run.type("q");
    const ExitStatus status = run.wait_exit();
    if (status == ExitStatus::exited(0) && run.settings_at_exit() == run.settings_at_start()) return {Outcome::runs};
    details << "a listing that ended with " << status << "\n" << run.screen().dump();
    return {Outcome::wrong, details.str()};
}

// A start under the limit in an 80 x 25 terminal.
Seen start_under(const Program& program, int limit_kib) {
    TempDir dir;
    if (!program.data_file.empty()) dir.write_file(program.data_file, data_file_bytes);
    TerminalSession run(limited(program, limit_kib, {}, dir.path()), {.record_output = true});
    // A row ends at its last character: a prompt's blank is not shown.
    const std::string shown = program.first_text.substr(0, program.first_text.find_last_not_of(' ') + 1);
    std::ostringstream details;
    if (shows_before_its_end(run, shown)) return run_on(run, program);
    const ExitStatus status = run.wait_exit();
    const bool terminal_untouched = run.settings_at_exit() == run.settings_at_start();
    const auto files = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    const bool files_untouched =
        program.data_file.empty() ? files == 0 : files == 1 && dir.read_file(program.data_file) == data_file_bytes;
    if (terminal_untouched && files_untouched) {
        if (not_started(status)) return {Outcome::not_started};
        if (status == ExitStatus::exited(1) && run.output() == program.name + ": not enough memory\r\n")
            return {Outcome::no_memory};
    }
    details << status << (terminal_untouched ? "" : ", the terminal's settings changed")
            << (files_untouched ? "" : ", its files touched") << ", output \"" << run.output() << "\"";
    return {Outcome::wrong, details.str()};
}

// Each outcome with the limit from which it was seen, in the order of the limits.
struct Band {
    int from_kib;
    Outcome outcome;
};

void add_outcome(std::vector<Band>& bands, int limit_kib, Outcome outcome) {
    if (bands.empty() || bands.back().outcome != outcome) bands.push_back({limit_kib, outcome});
}

std::string table_of(const std::vector<Band>& bands) {
    std::string table;
    for (const Band& band : bands)
        table += "  from " + std::to_string(band.from_kib) + " KiB: " + name_of(band.outcome) + "\n";
    return table;
}

// The first band is the C library's failure (the scan begins below it), and it never comes
// back once the program has started.
testing::AssertionResult starts_below_and_stays_started(const std::vector<Band>& bands) {
    if (bands.size() < 2 || bands.front().outcome != Outcome::not_started)
        return testing::AssertionFailure() << "the scan did not begin where the C library fails";
    for (std::size_t k = 1; k < bands.size(); ++k) {
        if (bands[k].outcome == Outcome::not_started)
            return testing::AssertionFailure() << "not started again from " << bands[k].from_kib << " KiB";
    }
    return testing::AssertionSuccess();
}

class MemoryLimit : public testing::TestWithParam<Program> {};

TEST_P(MemoryLimit, EveryLimitGivesARunOrOneLine) {
    if (sanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than the limits";
    const Program& program = GetParam();
    const std::string usage = run_without_terminal({program_path(program.name), {"--help"}, {}}).standard_output;
    ASSERT_FALSE(usage.empty());

    std::vector<Band> help_bands;
    std::vector<Band> start_bands;
    int runs_in_a_row = 0;
    int limit_kib = first_limit_kib;
    for (; runs_in_a_row < runs_that_end_the_scan && limit_kib <= largest_limit_kib; limit_kib += limit_step_kib) {
        const Seen help = help_under(program, limit_kib, usage);
        ASSERT_TRUE(help.outcome != Outcome::wrong) << "--help under " << limit_kib << " KiB: " << help.details;
        add_outcome(help_bands, limit_kib, help.outcome);
        const Seen start = start_under(program, limit_kib);
        ASSERT_TRUE(start.outcome != Outcome::wrong) << "a start under " << limit_kib << " KiB: " << start.details;
        add_outcome(start_bands, limit_kib, start.outcome);
        runs_in_a_row = start.outcome == Outcome::runs ? runs_in_a_row + 1 : 0;
    }
    const std::string tables = "--help:\n" + table_of(help_bands) + "a start:\n" + table_of(start_bands);
    EXPECT_EQ(runs_in_a_row, runs_that_end_the_scan) << tables;
    EXPECT_TRUE(starts_below_and_stays_started(help_bands)) << tables;
    EXPECT_TRUE(starts_below_and_stays_started(start_bands)) << tables;
    // The console needs more than the C library: between the two, the program says so.
    ASSERT_GE(start_bands.size(), 2u);
    EXPECT_EQ(start_bands[1].outcome, Outcome::no_memory) << tables;
    std::cout << program.name << ", " << first_limit_kib << " to " << limit_kib - limit_step_kib << " KiB\n" << tables;
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimit, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program>& param) { return param.param.name; });

}  // namespace
}  // namespace e2e
