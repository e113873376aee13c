// What the terminal keeps around the final screen: the rows it pushes into its scrollback are
// the program's rows, whole and in order; a window of another size shows the model at its top
// left or as whole rows around the cursor, and a resize puts nothing into the scrollback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "exit_status.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "tally_sample.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using Rows = std::vector<std::string>;

using texts::prompt_a;
using texts::prompt_b;
using texts::prompt_m;
using texts::prompt_n;
using texts::tally_closing_line;
using texts::weak_prompt_n;
// The listings end with the same line as power_product.
const std::string& listing_closing_line = texts::power_closing_line;

using Entries = std::vector<std::pair<std::string, std::string>>;  // prompt, typed text

// The prompt stands on the cursor's row with the cursor right behind it.
testing::AssertionResult wait_for_prompt_at_cursor(TerminalSession& run, const std::string& prompt) {
    return run.wait_for(
        [&](const VirtualScreen& screen) {
            const Cursor cursor = screen.cursor();
            return screen.row(cursor.row) == shown(prompt) && cursor.column == cells(prompt);
        },
        "prompt \"" + prompt + "\" at the cursor");
}

testing::AssertionResult enter_all(TerminalSession& run, const Entries& entries) {
    for (const auto& [prompt, text] : entries) {
        testing::AssertionResult shown_prompt = wait_for_prompt_at_cursor(run, prompt);
        if (!shown_prompt) return shown_prompt;
        run.type(text + "\r");
    }
    return testing::AssertionSuccess();
}

// The closing line on the row above the cursor, the cursor at the start of its row.
testing::AssertionResult wait_for_closing_line(TerminalSession& run, const std::string& closing_line,
                                               std::chrono::milliseconds timeout = default_timeout) {
    return run.wait_for(
        [&](const VirtualScreen& screen) {
            const Cursor cursor = screen.cursor();
            return cursor.row > 0 && cursor.column == 0 && screen.row(cursor.row - 1) == closing_line;
        },
        "the closing line above the cursor", timeout);
}

// The prompts and entries as the screen shows them, each ended by the echoed CR LF.
std::string entry_lines(const Entries& entries) {
    std::string lines;
    for (const auto& [prompt, text] : entries) lines += prompt + text + "\r\n";
    return lines;
}

// Everything the terminal holds: the rows it pushed into its scrollback, then its rows down to
// the cursor's.
Rows scrollback_and_screen(const VirtualScreen& screen) {
    Rows rows = screen.scrollback();
    for (int r = 0; r <= screen.cursor().row; ++r) rows.push_back(screen.row(r));
    return rows;
}

// Every row of `part` is a row of `whole`, in the same order.
testing::AssertionResult rows_in_order(const Rows& part, const Rows& whole) {
    auto next = whole.begin();
    for (std::size_t i = 0; i < part.size(); ++i) {
        next = std::find(next, whole.end(), part[i]);
        if (next == whole.end())
            return testing::AssertionFailure() << "row " << i << " \"" << part[i] << "\" is no later row of the output";
        ++next;
    }
    return testing::AssertionSuccess();
}

struct Listing {
    const char* name;
    const char* program;
    const char* result_file;
    Entries entries;
    int rows = 25;
};

// Runs the listing to its closing wait and ends it with a key. The rows of its whole output
// (entries, the result file's lines, the closing line) are kept in `output_rows`.
void run_listing(const Listing& c, TerminalSession& run, const TempDir& dir, Rows& output_rows,
                 std::chrono::milliseconds timeout = default_timeout) {
    ASSERT_TRUE(enter_all(run, c.entries));
    ASSERT_TRUE(wait_for_closing_line(run, listing_closing_line, timeout));
    output_rows =
        rows_of_output(entry_lines(c.entries) + dir.read_file(c.result_file) + listing_closing_line + "\r\n", 80);
    run.type("q");
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

// While the terminal keeps up, every row that leaves the screen reaches the scrollback: the
// scrollback and the screen hold the whole output, row for row.
TEST(Scrollback, HoldsTheWholeListing) {
    const Listing cases[] = {
        {"compositions 6", "compositions", "zh4a.txt", {{prompt_n, "6"}}},
        {"compositions 12", "compositions", "zh4a.txt", {{prompt_n, "12"}}},
        {"weak_compositions 6 6", "weak_compositions", "zh4b.txt", {{weak_prompt_n, "6"}, {prompt_m, "6"}}},
        {"compositions 6 in five rows", "compositions", "zh4a.txt", {{prompt_n, "6"}}, 5},
    };
    for (const Listing& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TerminalSession run({program_path(c.program), {}, dir.path()}, {.rows = c.rows});
        Rows output_rows;
        run_listing(c, run, dir, output_rows);
        ASSERT_GT(output_rows.size(), static_cast<std::size_t>(c.rows));
        EXPECT_EQ(scrollback_and_screen(run.screen()), output_rows);
    }
}

// Far more rows than the history keeps scroll off between two updates: rows are left out, but
// each one pushed is a whole row of the listing, in order.
TEST(Scrollback, HoldsOnlyWholeRowsOfALongListingInOrder) {
    const Listing c{"compositions 20", "compositions", "zh4a.txt", {{prompt_n, "20"}}};
    TempDir dir;
    TerminalSession run({program_path(c.program), {}, dir.path()});
    Rows output_rows;
    run_listing(c, run, dir, output_rows, 100s);
    EXPECT_TRUE(rows_in_order(run.screen().scrollback(), output_rows));
    const Rows screen = run.screen().all_rows();
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), output_rows.end() - 25));
}

// The rows a program without a result file shows, from a run in a window that holds them all.
Rows rows_in_a_large_window(const ProgramCall& call, const Entries& entries, const std::string& closing_line) {
    TerminalSession run(call, {.rows = 60});
    EXPECT_TRUE(enter_all(run, entries));
    EXPECT_TRUE(wait_for_closing_line(run, closing_line));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(run.screen().scrollback().empty());
    return scrollback_and_screen(run.screen());
}

// power_product's results and a tally's wrapped result lines in a window shorter than their
// output: the scrollback and the screen hold exactly what a large window shows.
TEST(Scrollback, HoldsTheResultsOfTheOtherPrograms) {
    TempDir dir;
    dir.write_file("zh2b.txt", wrapping_tally().pairs);
    struct Case {
        const char* name;
        const char* program;
        Entries entries;
        std::string closing_line;
        int rows;
    };
    const Case cases[] = {
        {"power_product in five rows", "power_product", {{prompt_a, "2"}, {prompt_b, "5"}}, listing_closing_line, 5},
        {"class_tally in twelve rows", "class_tally", {}, tally_closing_line, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramCall call{program_path(c.program), {}, dir.path()};
        const Rows whole = rows_in_a_large_window(call, c.entries, c.closing_line);
        ASSERT_GT(whole.size(), static_cast<std::size_t>(c.rows));
        TerminalSession run(call, {.rows = c.rows});
        ASSERT_TRUE(enter_all(run, c.entries));
        ASSERT_TRUE(wait_for_closing_line(run, c.closing_line));
        run.type("q");
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(scrollback_and_screen(run.screen()), whole);
    }
}

// A result line wider than the screen goes out as one run of text: the terminal wraps it
// itself, with no cursor move between its rows, and so knows that the rows are one line.
TEST(Scrollback, AWrappedLineIsSentAsOneRunOfText) {
    TempDir dir;
    const WrappingTally sample = wrapping_tally();
    dir.write_file("zh2b.txt", sample.pairs);
    TerminalSession run({program_path("class_tally"), {}, dir.path()}, {.record_output = true});
    ASSERT_TRUE(wait_for_closing_line(run, tally_closing_line));
    ASSERT_GT(sample.class_line.size(), 160u);
    EXPECT_NE(run.output().find(sample.class_line), std::string::npos) << run.output();
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

// The first `count` characters of a UTF-8 text.
std::string first_cells(const std::string& text, int count) {
    int taken = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_character && taken == count) return text.substr(0, i);
        taken += starts_character;
    }
    return text;
}

// power_product refusing entries: each refused entry stays on its row and the prompt comes
// again on the next. The model's rows are kept as the screen should show them.
class RefusedEntries {
public:
    RefusedEntries(TerminalSession& run, int model_rows) : run_(run), model_rows_(model_rows) {}

    // Types an entry of -1 followed by a blank, `tail` and the entry's number (dropped with the
    // rest of the line; the number makes every row another) `times` times, each once the screen
    // shows the rows so far in a window of `window_rows`.
    testing::AssertionResult refuse(int times, int window_rows, const std::string& tail = "") {
        for (int i = 0; i < times; ++i) {
            testing::AssertionResult ready = wait_for_screen(window_rows);
            if (!ready) return ready;
            const std::string entry = "-1 " + tail + std::to_string(rows_.size());
            run_.type(entry + "\r");
            rows_.back() = shown(prompt_a + entry);
            rows_.push_back(shown(prompt_a));
        }
        return wait_for_screen(window_rows);
    }
    // The model's rows now, top to bottom.
    Rows model() const {
        const auto shown_rows = std::min(rows_.size(), static_cast<std::size_t>(model_rows_));
        Rows rows(rows_.end() - static_cast<std::ptrdiff_t>(shown_rows), rows_.end());
        rows.resize(static_cast<std::size_t>(model_rows_));
        return rows;
    }
    // Every row written so far, the prompt waiting last.
    const Rows& all_rows() const { return rows_; }

private:
    testing::AssertionResult wait_for_screen(int window_rows) {
        Rows expected = model();
        expected.resize(static_cast<std::size_t>(window_rows));
        return run_.wait_for([&](const VirtualScreen& screen) { return screen.all_rows() == expected; },
                             "the model's rows");
    }

    TerminalSession& run_;
    int model_rows_;
    Rows rows_{shown(prompt_a)};
};

// A window grown taller than the model: the model stays at its top left, and scrolling moves
// only its rows; what is pushed into the scrollback is still whole rows in order.
TEST(Scrollback, AWindowGrownTallerScrollsOnlyTheModelsRows) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path()}, {.rows = 10});
    RefusedEntries entries(run, 10);
    ASSERT_TRUE(entries.refuse(3, 10));
    run.resize(20, 80);
    ASSERT_TRUE(entries.refuse(12, 20));
    EXPECT_EQ(run.screen().cursor(), (Cursor{9, cells(prompt_a)}));
    EXPECT_TRUE(rows_in_order(run.screen().scrollback(), entries.all_rows()));
    run.type("2\r");
    ASSERT_TRUE(wait_for_prompt_at_cursor(run, prompt_b));
    run.type("5\r");
    ASSERT_TRUE(wait_for_closing_line(run, listing_closing_line));
    EXPECT_EQ(run.screen().row(8), listing_closing_line) << run.screen().dump();
    for (int r = 10; r < 20; ++r) EXPECT_EQ(run.screen().row(r), "") << run.screen().dump();
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

// A full screen shrunk at a prompt: the window shows the model's last rows around the cursor,
// cut at its width; grown back, the whole model shows again. Neither resize makes the program
// push anything into the scrollback.
TEST(Scrollback, AShrunkWindowShowsWholeRowsAroundTheCursor) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path()});
    RefusedEntries entries(run, 25);
    ASSERT_TRUE(entries.refuse(30, 25, std::string(45, 'x')));
    const Rows model = entries.model();

    run.resize(20, 60);
    std::size_t pushed = run.screen().scrollback().size();
    Rows cut;
    for (auto row = model.end() - 20; row != model.end(); ++row) cut.push_back(shown(first_cells(*row, 60)));
    EXPECT_TRUE(run.wait_for([&](const VirtualScreen& screen) { return screen.all_rows() == cut; },
                             "the last 20 rows cut at 60 columns"));
    EXPECT_EQ(run.screen().cursor(), (Cursor{19, cells(prompt_a)}));
    EXPECT_EQ(run.screen().scrollback().size(), pushed);

    run.resize(25, 80);
    pushed = run.screen().scrollback().size();
    EXPECT_TRUE(
        run.wait_for([&](const VirtualScreen& screen) { return screen.all_rows() == model; }, "the whole model again"));
    EXPECT_EQ(run.screen().cursor(), (Cursor{24, cells(prompt_a)}));
    EXPECT_EQ(run.screen().scrollback().size(), pushed);
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
}

}  // namespace
}  // namespace e2e
