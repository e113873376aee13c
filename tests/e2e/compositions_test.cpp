// compositions and weak_compositions in a pseudo-terminal: the prompts and their ranges, the
// listing on the screen and in the result file byte for byte, entry errors, the break key
// during a long listing, and a result file that cannot be created or take its last block.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "exit_status.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace {

using e2e::cells;
using e2e::Cursor;
using e2e::enter_at;
using e2e::ExitStatus;
using e2e::same_bytes;
using e2e::shown;
using e2e::TerminalOptions;
using e2e::TerminalSession;
using e2e::top_rows;
using e2e::VirtualScreen;
using e2e::wait_for_prompt;
using test_support::TempDir;
using Rows = std::vector<std::string>;

using e2e::texts::prompt_m;
using e2e::texts::prompt_n;
using e2e::texts::weak_prompt_n;
const std::string& closing_line = e2e::texts::power_closing_line;
constexpr char ctrl_c = '\x03';
constexpr int bottom_row = 24;

struct Program {
    const char* name;
    const char* result_file;
    std::string first_prompt;
    const char* source;  // of its statements, in the checkout
};
const Program plain{"compositions", "zh4a.txt", prompt_n, "compositions/compositions.cpp"};
const Program weak{"weak_compositions", "zh4b.txt", weak_prompt_n, "compositions/weak_compositions.cpp"};

// A listing as the result file holds it: every term followed by ", ", every line by CR LF.
std::string listing(const std::vector<std::vector<int>>& lines) {
    std::string bytes;
    for (const std::vector<int>& line : lines) {
        for (int term : line) bytes += std::to_string(term) + ", ";
        bytes += "\r\n";
    }
    return bytes;
}

// The rows a listing takes on the screen when no line wraps.
Rows listing_rows(const std::string& bytes) {
    Rows rows;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find("\r\n", start);
        rows.push_back(shown(bytes.substr(start, end - start)));
        start = end + 2;
    }
    return rows;
}

// The compositions of n in lexicographic order, as the result file holds them, stopping once
// `limit` bytes are reached. Each line follows from the one before: its last term t goes, the
// term before it grows by 1, and t - 1 ones follow; a line of one term is the last.
std::string composition_listing(int n, std::size_t limit = std::string::npos) {
    std::vector<int> terms(static_cast<std::size_t>(n), 1);
    std::string bytes;
    for (;;) {
        for (int term : terms) bytes += std::to_string(term) + ", ";
        bytes += "\r\n";
        if (terms.size() == 1 || bytes.size() >= limit) return bytes;
        int last = terms.back();
        terms.pop_back();
        ++terms.back();
        terms.insert(terms.end(), static_cast<std::size_t>(last - 1), 1);
    }
}

// The rows the console shows for text whose lines end in CR LF, from the start of a row: a
// row goes on in the next as soon as it is full, so a line end right after a full row leaves
// an empty row. The last row is the one the cursor ends on.
Rows rows_as_shown(const std::string& text, int columns) {
    Rows rows(1);
    for (char byte : text) {
        if (byte == '\r') continue;  // always right before an LF here
        if (byte != '\n') rows.back().push_back(byte);
        if (byte == '\n' || static_cast<int>(rows.back().size()) == columns) rows.emplace_back();
    }
    for (std::string& row : rows) row = shown(row);
    return rows;
}

bool rows_below_are_empty(const VirtualScreen& screen, int first) {
    for (int row = first; row < screen.rows(); ++row) {
        if (!screen.row(row).empty()) return false;
    }
    return true;
}

// A "Runtime error" line with the given three-digit number and any location of the form
// the programs give.
bool is_failure_line(const std::string& text, const std::string& number) {
    return !e2e::failure_line_offset(text, number).empty();
}

// The location's second number that the check of a statement of the program gives: the source
// line of the check, which stands on the line after the statement's, in four upper-case hex
// digits.
std::string location_of_check_of(const Program& program, const std::string& statement) {
    std::ifstream source(std::filesystem::path(ZH_SOURCE_DIR) / program.source);
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.find(statement) == std::string::npos) continue;
        std::ostringstream digits;
        digits << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << number + 1;
        return digits.str();
    }
    return "no " + statement + " in " + program.source;
}

class CompositionPrograms : public testing::Test {
protected:
    e2e::ProgramCall call(const Program& program) const { return {e2e::program_path(program.name), {}, dir.path()}; }

    static testing::AssertionResult wait_for_closing_wait(TerminalSession& run, int row,
                                                          std::chrono::milliseconds timeout = e2e::default_timeout) {
        return e2e::wait_for_closing_line(run, row, closing_line, timeout);
    }

    TempDir dir;
};

TEST_F(CompositionPrograms, CompositionsListOnTheScreenAndIntoTheFile) {
    struct Case {
        const char* name;
        std::string entry;
        std::string expected;
    };
    const Case cases[] = {
        {"N 1", "1", listing({{1}})},
        {"N 3", "3", listing({{1, 1, 1}, {1, 2}, {2, 1}, {3}})},
        {"N 4", "4", listing({{1, 1, 1, 1}, {1, 1, 2}, {1, 2, 1}, {1, 3}, {2, 1, 1}, {2, 2}, {3, 1}, {4}})},
        {"only the first number of the line counts", "3 4", listing({{1, 1, 1}, {1, 2}, {2, 1}, {3}})},
        {"the low 16 bits of 65537 are 1", "65537", listing({{1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own_dir;
        TerminalSession run({e2e::program_path(plain.name), {}, own_dir.path()});
        ASSERT_TRUE(enter_at(run, 0, prompt_n, c.entry));
        Rows expected_rows = {prompt_n + c.entry};
        for (const std::string& row : listing_rows(c.expected)) expected_rows.push_back(row);
        expected_rows.push_back(closing_line);
        const int closing_row = static_cast<int>(expected_rows.size()) - 1;
        ASSERT_TRUE(wait_for_closing_wait(run, closing_row));
        EXPECT_EQ(top_rows(run.screen(), expected_rows.size()), expected_rows);
        EXPECT_EQ(own_dir.read_file(plain.result_file), c.expected);
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_TRUE(rows_below_are_empty(run.screen(), closing_row + 1)) << run.screen().dump();
        EXPECT_EQ(run.typeahead_at_exit(), "q");
    }
}

TEST_F(CompositionPrograms, WeakCompositionsListTheWorkedExamples) {
    struct Case {
        std::string n, m;
        std::string expected;
    };
    const Case cases[] = {
        {"2", "2", listing({{0, 2}, {1, 1}, {2, 0}})},
        {"2", "3", listing({{0, 0, 2}, {0, 1, 1}, {0, 2, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 0}})},
        {"0", "3", listing({{0, 0, 0}})},
        {"3", "1", listing({{3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("N " + c.n + " M " + c.m);
        TempDir own_dir;
        TerminalSession run({e2e::program_path(weak.name), {}, own_dir.path()});
        ASSERT_TRUE(enter_at(run, 0, weak_prompt_n, c.n));
        ASSERT_TRUE(enter_at(run, 1, prompt_m, c.m));
        Rows expected_rows = {weak_prompt_n + c.n, prompt_m + c.m};
        for (const std::string& row : listing_rows(c.expected)) expected_rows.push_back(row);
        expected_rows.push_back(closing_line);
        const int closing_row = static_cast<int>(expected_rows.size()) - 1;
        ASSERT_TRUE(wait_for_closing_wait(run, closing_row));
        EXPECT_EQ(top_rows(run.screen(), expected_rows.size()), expected_rows);
        EXPECT_EQ(own_dir.read_file(weak.result_file), c.expected);
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    }
}

// Each refused entry leaves its row and brings the prompt back on the next; N is asked once
// however often M is refused. N 0 with M 50 gives one line of fifty zeros, 150 characters,
// which wraps on the screen and is one line in the file.
TEST_F(CompositionPrograms, WeakCompositionsRefuseOutOfRangeEntries) {
    TerminalSession run(call(weak));
    ASSERT_TRUE(enter_at(run, 0, weak_prompt_n, "-1"));
    ASSERT_TRUE(enter_at(run, 1, weak_prompt_n, "0"));
    ASSERT_TRUE(enter_at(run, 2, prompt_m, "0"));
    ASSERT_TRUE(enter_at(run, 3, prompt_m, "51"));
    ASSERT_TRUE(enter_at(run, 4, prompt_m, "50"));
    ASSERT_TRUE(wait_for_closing_wait(run, 7));
    std::string zeros;
    for (int i = 0; i < 50; ++i) zeros += "0, ";
    const Rows expected = {
        weak_prompt_n + "-1", weak_prompt_n + "0", prompt_m + "0",          prompt_m + "51",
        prompt_m + "50",      zeros.substr(0, 80), shown(zeros.substr(80)), closing_line,
    };
    EXPECT_EQ(top_rows(run.screen(), expected.size()), expected);
    EXPECT_EQ(dir.read_file(weak.result_file), zeros + "\r\n");
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

// Starts the N = 50 listing, which runs until the program is stopped, and waits until its
// first blocks are in the file.
testing::AssertionResult start_listing_of_50(TerminalSession& run, const std::filesystem::path& file) {
    run.type("50\r");
    return run.wait_for([&](const VirtualScreen&) { return std::filesystem::file_size(file) >= 4096; },
                        "4096 bytes of the listing in the file");
}

// The break stopped the N = 50 listing at the end of a write statement (after a term and its
// ", ", or after a line end), and "^C" and a line end follow: the screen shows the listing up
// to that point with "^C" behind it, however the rows wrapped, and the cursor at the start of
// the empty bottom row. The screen is ahead of the file by less than a block and a term.
testing::AssertionResult shows_listing_stopped_by_break(const VirtualScreen& screen, std::size_t file_size) {
    if (screen.cursor() != Cursor{bottom_row, 0}) {
        return testing::AssertionFailure() << "cursor not at the start of the bottom row\n" << screen.dump();
    }
    const std::string listing = composition_listing(50, file_size + 256);
    // Whole lines from here on fill more than the screen.
    const std::size_t first = file_size < 4096 ? 0 : listing.rfind("\r\n", file_size - 4096) + 2;
    for (std::size_t end = file_size; end <= listing.size(); ++end) {
        const std::string shown_text = listing.substr(first, end - first);
        if (!shown_text.ends_with(", ") && !shown_text.ends_with("\r\n")) continue;
        const Rows rows = rows_as_shown(shown_text + "^C\r\n", screen.columns());
        if (rows.size() >= static_cast<std::size_t>(screen.rows()) &&
            Rows(rows.end() - screen.rows(), rows.end()) == screen.all_rows()) {
            return testing::AssertionSuccess();
        }
    }
    return testing::AssertionFailure() << "not the listing up to the end of a write statement, then \"^C\"\n"
                                       << screen.dump();
}

// 0, -5 and 51 are refused and 50 accepted; the N = 50 listing runs until the break key stops
// it, and the file then holds whole 128-byte blocks of the listing.
TEST_F(CompositionPrograms, CompositionsRefuseOutOfRangeEntriesAndBreakStopsTheListing) {
    TerminalSession run(call(plain), {.stdout_file = "stdout.txt"});
    ASSERT_TRUE(enter_at(run, 0, prompt_n, "0"));
    ASSERT_TRUE(enter_at(run, 1, prompt_n, "-5"));
    ASSERT_TRUE(enter_at(run, 2, prompt_n, "51"));
    ASSERT_TRUE(wait_for_prompt(run, 3, prompt_n));
    EXPECT_EQ(top_rows(run.screen(), 3), (Rows{prompt_n + "0", prompt_n + "-5", prompt_n + "51"}));
    ASSERT_TRUE(start_listing_of_50(run, dir.path() / plain.result_file));
    // The first line: fifty terms 1, one line in the file.
    EXPECT_EQ(dir.read_file_start(plain.result_file, 152), composition_listing(50, 1));
    run.type(std::string(1, ctrl_c));
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));

    const std::string bytes = dir.read_file(plain.result_file);
    EXPECT_TRUE(shows_listing_stopped_by_break(run.screen(), bytes.size()));
    EXPECT_EQ(bytes.size() % 128, 0u);
    EXPECT_TRUE(same_bytes(bytes, composition_listing(50, bytes.size()).substr(0, bytes.size())));
    EXPECT_EQ(dir.read_file("stdout.txt"), "");
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// The break is acted on at the end of a write statement, never inside a term.
TEST_F(CompositionPrograms, BreakDuringTheListingStopsAfterAWholeTerm) {
    TerminalSession run(call(plain));
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_n));
    ASSERT_TRUE(start_listing_of_50(run, dir.path() / plain.result_file));
    run.type(std::string(1, ctrl_c));
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
    EXPECT_TRUE(shows_listing_stopped_by_break(run.screen(), dir.read_file(plain.result_file).size()));
}

TEST_F(CompositionPrograms, CompositionsOf20FillTheFileWith2To19Lines) {
    TerminalSession run(call(plain));
    ASSERT_TRUE(enter_at(run, 0, prompt_n, "20"));
    ASSERT_TRUE(wait_for_closing_wait(run, bottom_row - 1, std::chrono::seconds(100)));
    EXPECT_EQ(run.screen().row(bottom_row - 2), "20,");
    const std::string expected = composition_listing(20);
    const std::string bytes = dir.read_file(plain.result_file);
    EXPECT_EQ(listing_rows(bytes).size(), std::size_t{1} << 19);
    EXPECT_TRUE(same_bytes(bytes, expected));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

// A typed entry that is no number stops the run with 106 right after the entry line; the
// result file was created and stays empty.
TEST_F(CompositionPrograms, EntryThatIsNoNumberEndsWith106AndLeavesAnEmptyFile) {
    struct Case {
        const char* name;
        const Program& program;
        std::vector<std::pair<std::string, std::string>> entries;  // prompt, entry; the last fails
    };
    const Case cases[] = {
        {"compositions", plain, {{prompt_n, "x"}}},
        {"weak_compositions at N", weak, {{weak_prompt_n, "abc"}}},
        {"weak_compositions at M", weak, {{weak_prompt_n, "2"}, {prompt_m, "1x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own_dir;
        TerminalSession run({e2e::program_path(c.program.name), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
        int row = 0;
        for (const auto& [prompt, entry] : c.entries) ASSERT_TRUE(enter_at(run, row++, prompt, entry));
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(106));
        const std::string output = own_dir.read_file("stdout.txt");
        EXPECT_TRUE(is_failure_line(output, "106")) << "standard output: \"" << output << "\"";
        EXPECT_EQ(run.screen().row(row - 1), c.entries.back().first + c.entries.back().second);
        EXPECT_TRUE(rows_below_are_empty(run.screen(), row)) << run.screen().dump();
        EXPECT_EQ(run.screen().cursor(), (Cursor{row, 0}));
        ASSERT_TRUE(own_dir.has_file(c.program.result_file));
        EXPECT_EQ(own_dir.read_file(c.program.result_file), "");
    }
}

// A result file that takes no byte (a file-size limit of 0): a listing shorter than a block
// goes out whole at the close, whose block fails, and the check after the close stops the run
// with 101 there, before the closing line: the location is that check's. The "Runtime error"
// line comes on the terminal, standard output, right behind the listing; the file stays empty.
TEST_F(CompositionPrograms, ALastBlockThatFailsAtTheCloseStopsTheRunThere) {
    struct Case {
        const Program& program;
        std::vector<std::pair<std::string, std::string>> entries;  // prompt, entry
        std::string listing;
    };
    const Case cases[] = {
        {plain, {{prompt_n, "3"}}, listing({{1, 1, 1}, {1, 2}, {2, 1}, {3}})},
        {weak, {{weak_prompt_n, "2"}, {prompt_m, "2"}}, listing({{0, 2}, {1, 1}, {2, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.name);
        TempDir own_dir;
        TerminalSession run(
            {"/bin/sh", {"-c", "ulimit -f 0 && exec \"$0\"", e2e::program_path(c.program.name)}, own_dir.path()});
        Rows expected_rows;
        for (const auto& [prompt, entry] : c.entries) {
            ASSERT_TRUE(enter_at(run, static_cast<int>(expected_rows.size()), prompt, entry));
            expected_rows.push_back(prompt + entry);
        }
        for (const std::string& row : listing_rows(c.listing)) expected_rows.push_back(row);
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(101));
        EXPECT_EQ(top_rows(run.screen(), expected_rows.size()), expected_rows);
        const std::string failure_row = run.screen().row(static_cast<int>(expected_rows.size()));
        EXPECT_EQ(e2e::failure_line_offset(failure_row + "\r\n", "101"),
                  location_of_check_of(c.program, "close_text(result_file);"))
            << run.screen().dump();
        EXPECT_FALSE(run.screen().contains(closing_line)) << run.screen().dump();
        EXPECT_EQ(own_dir.read_file(c.program.result_file), "");
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

// The result file is emptied before the first prompt, and a normal run leaves only its lines.
TEST_F(CompositionPrograms, AnExistingResultFileIsEmptiedAtTheStart) {
    for (const Program* program : {&plain, &weak}) {
        SCOPED_TRACE(program->name);
        TempDir own_dir;
        own_dir.write_file(program->result_file, std::string(300, 'z') + "\r\n");
        TerminalSession run({e2e::program_path(program->name), {}, own_dir.path()});
        ASSERT_TRUE(wait_for_prompt(run, 0, program->first_prompt));
        EXPECT_EQ(own_dir.read_file(program->result_file), "");
        run.type("1\r");
        int closing_row = 2;
        if (program == &weak) {
            ASSERT_TRUE(enter_at(run, 1, prompt_m, "1"));
            closing_row = 3;
        }
        ASSERT_TRUE(wait_for_closing_wait(run, closing_row));
        EXPECT_EQ(own_dir.read_file(program->result_file), "1, \r\n");
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    }
}

// A directory in the way of the result file: the run stops with the access error before the
// screen is cleared and before any prompt, so the terminal still shows what the shell wrote
// before it started the program.
TEST_F(CompositionPrograms, AResultFileThatCannotBeCreatedStopsBeforeAnyPrompt) {
    for (const Program* program : {&plain, &weak}) {
        SCOPED_TRACE(program->name);
        TempDir own_dir;
        std::filesystem::create_directory(own_dir.path() / program->result_file);
        const std::string command_line = std::string("$ ") + program->name;
        const std::string script =
            "printf '" + command_line + "\\n' > /dev/tty && exec " + e2e::program_path(program->name);
        TerminalSession run({"/bin/sh", {"-c", script}, own_dir.path()}, {.stdout_file = "stdout.txt"});
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(5));
        const std::string output = own_dir.read_file("stdout.txt");
        EXPECT_TRUE(is_failure_line(output, "005")) << "standard output: \"" << output << "\"";
        EXPECT_EQ(run.screen().row(0), command_line);
        EXPECT_TRUE(rows_below_are_empty(run.screen(), 1)) << run.screen().dump();
        EXPECT_EQ(run.screen().cursor(), (Cursor{1, 0}));
        EXPECT_TRUE(std::filesystem::is_directory(own_dir.path() / program->result_file));
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

}  // namespace
