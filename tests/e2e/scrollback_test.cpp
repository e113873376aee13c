// What the terminal keeps around the final screen: the rows it pushes into its scrollback are
// the program's rows, whole and in order; a taller window keeps the rows that leave the model
// above it, a shorter one shows whole rows around the cursor, and a resize makes the program
// paint nothing over what the terminal holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exit_status.hpp"
#include "listings.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "tally_sample.hpp"
#include "temp_dir.hpp"
#include "terminal_rows.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

using texts::prompt_a;
using texts::prompt_b;
using texts::prompt_m;
using texts::prompt_n;
using texts::tally_closing_line;
using texts::weak_prompt_n;
// The listings end with the same line as power_product.
const std::string& listing_closing_line = texts::power_closing_line;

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
    ASSERT_TRUE(wait_for_closing_line_above_cursor(run, listing_closing_line, timeout));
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
        TerminalSession run({program_path(c.program), {}, dir.path()}, {.rows = c.rows, .reads_at_full_speed = true});
        Rows output_rows;
        run_listing(c, run, dir, output_rows);
        ASSERT_GT(output_rows.size(), static_cast<std::size_t>(c.rows));
        EXPECT_EQ(scrollback_and_screen(run.screen()), output_rows);
    }
}

// Far more rows than the history keeps scroll off between two updates: rows are left out, but
// each one pushed is a whole row of the listing, in order, and the scrollback ends with at
// least the listing's last 4096 rows before the screen. A listing just past the history keeps
// its prompt row too, pushed before the rows that were left out.
TEST(Scrollback, HoldsOnlyWholeRowsOfALongListingInOrder) {
    constexpr std::size_t history_rows = 4096;
    struct Case {
        Listing listing;
        bool keeps_prompt_row;
    };
    const Case cases[] = {
        {{"compositions 14", "compositions", "zh4a.txt", {{prompt_n, "14"}}}, true},
        {{"compositions 20", "compositions", "zh4a.txt", {{prompt_n, "20"}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing.name);
        TempDir dir;
        TerminalSession run({program_path(c.listing.program), {}, dir.path()}, {.reads_at_full_speed = true});
        Rows output_rows;
        run_listing(c.listing, run, dir, output_rows, 100s);
        const Rows& pushed = run.screen().scrollback();
        EXPECT_TRUE(rows_in_order(pushed, output_rows));
        ASSERT_GE(pushed.size(), history_rows);
        ASSERT_GT(output_rows.size(), history_rows + 25);
        Rows held(pushed.end() - history_rows, pushed.end());
        const Rows screen = run.screen().all_rows();
        held.insert(held.end(), screen.begin(), screen.end());
        EXPECT_TRUE(same_rows(held, Rows(output_rows.end() - (history_rows + 25), output_rows.end())));
        if (c.keeps_prompt_row) {
            EXPECT_EQ(pushed.front(), shown(prompt_n + c.listing.entries.front().second));
        }
    }
}

// Reads the FIFO, once a writer has opened it, until `count` bytes have come, then closes it:
// the writer's next write fails.
void read_then_close(int fifo, std::size_t count) {
    fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    for (std::size_t taken = 0; taken < count;) {
        const ssize_t read_now = read(fifo, buffer, sizeof buffer);
        if (read_now > 0) {
            taken += static_cast<std::size_t>(read_now);
        } else if (read_now == 0 && taken == 0) {
            std::this_thread::sleep_for(1ms);  // no writer yet
        } else if (!(read_now < 0 && errno == EINTR)) {
            break;
        }
    }
    close(fifo);
}

// How many of the last rows of `held` are the rows of `whole` right before the row that
// matches held's last.
std::size_t consecutive_tail(const Rows& held, const Rows& whole) {
    if (held.empty()) return 0;
    auto end = std::find(whole.begin(), whole.end(), held.back());
    if (end == whole.end()) return 0;
    std::size_t count = 0;
    for (auto row = held.rbegin(); row != held.rend() && *row == *end; ++row) {
        ++count;
        if (end == whole.begin()) break;
        --end;
    }
    return count;
}

// A run failure in the middle of a fast listing (the result file, a FIFO, loses its reader):
// the end sends the newest rows that scrolled off, so the scrollback ends with at least the
// listing's last 4096 rows before the screen, every row true and in order.
TEST(Scrollback, ARunFailureDuringAListingSendsTheNewestRows) {
    TempDir dir;
    const std::string fifo_path = (dir.path() / "zh4a.txt").string();
    ASSERT_EQ(mkfifo(fifo_path.c_str(), 0644), 0);
    const int fifo = open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    std::thread reader(read_then_close, fifo, std::size_t{400'000});
    TerminalSession run({program_path("compositions"), {}, dir.path()},
                        {.stdout_file = "stdout.txt", .reads_at_full_speed = true});
    const Entries entries = {{prompt_n, "20"}};
    EXPECT_TRUE(enter_all(run, entries));
    const ExitStatus status = run.wait_exit(100s);
    reader.join();
    ASSERT_EQ(status, ExitStatus::exited(162));
    EXPECT_TRUE(dir.read_file("stdout.txt").starts_with("Runtime error 162 at ")) << dir.read_file("stdout.txt");

    const Rows whole = rows_of_output(entry_lines(entries) + listing_of(20, 20, 1), 80);
    Rows held = scrollback_and_screen(run.screen());
    held.pop_back();  // the row being written when the run failed
    EXPECT_TRUE(rows_in_order(held, whole));
    const std::size_t history_rows = 4096;
    EXPECT_GE(consecutive_tail(held, whole), history_rows + 24) << run.screen().dump();
}

// The rows a program without a result file shows, from a run in a window that holds them all.
Rows rows_in_a_large_window(const ProgramCall& call, const Entries& entries, const std::string& closing_line) {
    TerminalSession run(call, {.rows = 60});
    EXPECT_TRUE(enter_all(run, entries));
    EXPECT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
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
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, c.closing_line));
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
    ASSERT_TRUE(wait_for_closing_line_above_cursor(run, tally_closing_line));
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
// again on the next. Every row written is kept as the screen should show it.
class RefusedEntries {
public:
    explicit RefusedEntries(TerminalSession& run) : run_(run) {}

    // Types an entry of -1 followed by a blank, `tail` and the entry's number (dropped with the
    // rest of the line; the number makes every row another) `times` times, each once the
    // prompt waits at the cursor (below the entry before, but for the first).
    testing::AssertionResult refuse(int times, const std::string& tail = "") {
        testing::AssertionResult ready = wait_for_prompt_at_cursor(run_, prompt_a);
        for (int i = 0; ready && i < times; ++i) {
            const std::string entry = "-1 " + tail + std::to_string(rows_.size());
            run_.type(entry + "\r");
            rows_.back() = shown(prompt_a + entry);
            rows_.push_back(shown(prompt_a));
            ready = wait_for_next_prompt();
        }
        return ready;
    }
    // The last `count` rows written, top to bottom, filled up with empty rows to `count`.
    Rows last_rows(std::size_t count) const {
        const std::size_t kept = std::min(rows_.size(), count);
        Rows rows(rows_.end() - static_cast<std::ptrdiff_t>(kept), rows_.end());
        rows.resize(count);
        return rows;
    }
    // Every row written so far, the prompt waiting last.
    const Rows& all_rows() const { return rows_; }

private:
    testing::AssertionResult wait_for_next_prompt() {
        const std::string& entry_above = rows_[rows_.size() - 2];
        return run_.wait_for(
            [&](const VirtualScreen& screen) {
                const Cursor cursor = screen.cursor();
                return screen.row(cursor.row) == rows_.back() && cursor.column == cells(prompt_a) && cursor.row > 0 &&
                       screen.row(cursor.row - 1) == entry_above;
            },
            "the prompt below the entry \"" + entry_above + "\"");
    }

    TerminalSession& run_;
    Rows rows_{shown(prompt_a)};
};

// power_product's rows from the A entry on, once B = 5 has been entered, down to the empty
// row the cursor waits on.
Rows power_rows_from_a(const std::string& a, const std::string& power, const std::string& product) {
    return {shown(prompt_a + a), shown(prompt_b + "5"), "", power, "", product, "", listing_closing_line, ""};
}

// A window grown taller than the model at a prompt: the rows that leave the model's top stay
// on the terminal above it; once the model's bottom row is the window's, rows leave the
// window's top, into the scrollback, whole and in order.
TEST(Scrollback, AWindowGrownTallerKeepsTheRowsThatLeaveTheModel) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path()}, {.rows = 10});
    RefusedEntries entries(run);
    ASSERT_TRUE(entries.refuse(3));
    run.resize(20, 80);
    ASSERT_TRUE(entries.refuse(12));
    // Sixteen rows written into a model of ten: all of them on the terminal, none pushed.
    EXPECT_EQ(run.screen().all_rows(), entries.last_rows(20));
    EXPECT_EQ(run.screen().cursor(), (Cursor{15, cells(prompt_a)}));
    EXPECT_TRUE(run.screen().scrollback().empty());
    run.type("2\r");
    ASSERT_TRUE(wait_for_prompt_at_cursor(run, prompt_b));
    run.type("5\r");
    ASSERT_TRUE(wait_for_closing_line_above_cursor(run, listing_closing_line));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    Rows whole = entries.all_rows();
    whole.pop_back();
    const Rows results = power_rows_from_a("2", "2^5=32", "2*5=10");
    whole.insert(whole.end(), results.begin(), results.end());
    ASSERT_GT(whole.size(), 20u);
    EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()), whole)) << run.screen().dump();
    EXPECT_EQ(run.screen().scrollback().size(), whole.size() - 20);
}

// A full screen shrunk at a prompt: the window shows the model's last rows around the cursor,
// cut at its width, and the program pushes nothing into the scrollback. Grown back, the rows
// above the cursor's row stay as the terminal shows them (a terminal that pulls rows back
// shows those whole again) and the next entries go on below the cursor's row.
TEST(Scrollback, AShrunkWindowShowsWholeRowsAroundTheCursor) {
    for (OnGrowing growing : {OnGrowing::adds_blank_rows, OnGrowing::pulls_rows_back}) {
        SCOPED_TRACE(growing == OnGrowing::pulls_rows_back ? "a terminal that pulls rows back"
                                                           : "a terminal that adds blank rows");
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()},
                            {.growing = growing, .record_output = true});
        RefusedEntries entries(run);
        const std::string tail(45, 'x');
        ASSERT_TRUE(entries.refuse(30, tail));
        const Rows model = entries.last_rows(25);

        std::size_t sent = run.output().size();
        run.resize(20, 60);
        std::size_t pushed = run.screen().scrollback().size();
        ASSERT_TRUE(wait_for_output_beyond(run, sent));
        Rows cut;
        for (auto row = model.end() - 20; row != model.end(); ++row) cut.push_back(shown(first_cells(*row, 60)));
        EXPECT_TRUE(run.wait_for([&](const VirtualScreen& screen) { return screen.all_rows() == cut; },
                                 "the last 20 rows cut at 60 columns"));
        EXPECT_EQ(run.screen().cursor(), (Cursor{19, cells(prompt_a)}));
        EXPECT_EQ(run.screen().scrollback().size(), pushed);

        sent = run.output().size();
        run.resize(25, 80);
        Rows held = scrollback_and_screen(run.screen());
        ASSERT_TRUE(wait_for_output_beyond(run, sent));
        EXPECT_EQ(run.screen().cursor().row, growing == OnGrowing::pulls_rows_back ? 24 : 19);
        EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()), held)) << run.screen().dump();
        ASSERT_TRUE(entries.refuse(2, tail));
        held.pop_back();
        const Rows typed = entries.last_rows(3);
        held.insert(held.end(), typed.begin(), typed.end());
        EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()), held)) << run.screen().dump();
        run.send_signal(SIGTERM);
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
    }
}

}  // namespace
}  // namespace e2e
