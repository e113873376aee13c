// Lines of a list written to the screen and to a file at once: write_list_line against the
// statements term by term, over random lines, random file-size limits, a signal to attend and a
// break pending before a line, and the cases in which its one-step way must leave everything
// to the statements.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "channels/list_entries.hpp"
#include "channels/list_line.hpp"
#include "channels/text_file.hpp"
#include "console/console_device.hpp"
#include "console/console_state.hpp"
#include "console/output_pacing.hpp"
#include "scripted_terminal.hpp"
#include "test_support.hpp"

namespace {

using console_io::console_out;
using console_io::LineText;
using console_io::pending_io_error;
using console_io::TextChannel;
using test_support::text_of;

// A listing: a text written before it on each channel, so that the two buffers need not
// fill at the same byte, and lines of entries, indexed from 1 as the programs' tables are.
struct Listing {
    std::string screen_start;
    std::string file_start;
    LineText separator;
    std::vector<std::vector<std::int16_t>> lines;  // each with an unused entry 0
};

// Where a run stopped: the line whose check found an error or the run marked as ending by a
// break (write_list_line has one check after the line; the statements one after each, and the
// screen and the file then show which statement it was); line = lines.size() for the check
// after closing the file. No stop: -1.
struct Stop {
    int line = -1;
    std::uint16_t error = 0;
    friend bool operator==(const Stop&, const Stop&) = default;
};

struct Outcome {
    Stop stop;
    std::string file;
    std::vector<std::string> screen;  // every row, then the cursor
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Stop& stop) {
    return out << "line " << stop.line << " error " << stop.error;
}

std::string file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A soft file-size limit for the time of a run, with SIGXFSZ ignored so that a write beyond
// it fails instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        if (bytes < limit.rlim_max || limit.rlim_max == RLIM_INFINITY) limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_handler_{};
};

// A terminal on which the break key is pressed while the console writes to it, once armed:
// the break comes while the view is brought up to date, inside a full buffer passed on.
class BreakWhileWritten final : public console_io::testing::TerminalScreen {
public:
    bool armed = false;
    std::string show(std::string_view) override {
        if (armed) console_io::detail::break_pending = 1;

        armed = false;
        return {};
    }
    void resized(console_io::WindowSize) override {}
    void continued(std::string_view) override {}
};

class ListEntries : public console_io::testing::ScriptedConsole {
protected:
    // The console as start-up and clear_screen leave it, for the next run.
    void fresh_console() {
        console_io::detail::detach_console();
        console_io::detail::attach_console(terminal, 80, 25, console_io::testing::utf8_terminal());
        console_io::clear_screen();
        if (break_while_written) terminal.show_on(&breaker);
    }
    // The break key pressed at the first update that the listing's output brings.
    bool break_while_written = false;
    // The statements only: the break key pressed before the line end of that line.
    int break_before_line_end = -1;
    BreakWhileWritten breaker;

    // Writes the listing to the screen and to `name` by write_list_line when `by_call`, else
    // by the statements; stops at the first check that finds an error or the run marked as
    // ending, as check_io would, leaving the file open as the end of a run does.
    Outcome run(const Listing& listing, const std::string& name, bool by_call, rlim_t limit, int resize_before_line,
                int break_before_line) {
        fresh_console();
        TextChannel file;
        console_io::open_write(file, text_of(name));
        EXPECT_EQ(pending_io_error, 0);
        Outcome outcome;
        {
            FileSizeLimit file_size_limit(limit);
            outcome.stop = write_listing(listing, file, by_call, resize_before_line, break_before_line);
        }
        if (outcome.stop.line >= 0 && file.state != console_io::ChannelState::closed) ::close(file.fd);
        outcome.file = file_bytes(name);
        // The end shows what console_out still holds.
        console_io::detail::show_buffered_output(console_out);
        const console_io::ScreenModel& screen = console_io::detail::console_screen();
        for (int r = 0; r < screen.height(); ++r) outcome.screen.push_back(screen_row(r));
        outcome.screen.push_back(std::to_string(screen.cursor_row()) + "," + std::to_string(screen.cursor_column()));
        return outcome;
    }

    Stop write_listing(const Listing& listing, TextChannel& file, bool by_call, int resize_before_line,
                       int break_before_line) {
        const auto failed = [](int line, Stop& stop) {
            if (pending_io_error == 0 && !console_io::detail::run_ending()) return false;
            stop = Stop{line, pending_io_error};
            return true;
        };
        Stop stop;
        console_io::write_text(console_out, text_of(listing.screen_start));
        console_io::end_write(console_out);
        if (failed(-2, stop)) return stop;
        console_io::write_text(file, text_of(listing.file_start));
        console_io::end_write(file);
        if (failed(-2, stop)) return stop;
        const LineText& separator = listing.separator;
        std::vector<std::int16_t> table(80, 0);
        int previous_count = 0;
        for (int i = 0; i < static_cast<int>(listing.lines.size()); ++i) {
            const std::vector<std::int16_t>& terms = listing.lines[static_cast<std::size_t>(i)];
            const int k = static_cast<int>(terms.size()) - 1;
            // A signal that asks for nothing but must be attended to.
            if (i == resize_before_line) {
                console_io::detail::resized = 1;
                console_io::detail::host_event_pending = 1;
            }
            // The break key pressed while the program computed the line.
            if (i == break_before_line) console_io::detail::break_pending = 1;
            if (i == 0 && break_while_written) {
                // The time for an update has come at the next look at the clock.
                terminal.advance(std::chrono::seconds(1));
                breaker.armed = true;
            }
            if (by_call) {
                // One table for every line, as the programs keep theirs, told how many leading
                // entries stayed; now and then fewer than stayed, or none.
                int unchanged = 0;
                while (unchanged < k && unchanged < previous_count &&
                       table[static_cast<std::size_t>(unchanged + 1)] == terms[static_cast<std::size_t>(unchanged + 1)])
                    ++unchanged;
                if (i % 5 == 3) unchanged /= 2;
                if (i % 7 == 5) unchanged = 0;
                std::copy(terms.begin(), terms.end(), table.begin());
                previous_count = k;
                console_io::write_list_line(console_out, file, table.data(), k, unchanged, separator);
                if (failed(i, stop)) return stop;
                continue;
            }
            for (int j = 1; j <= k; ++j) {
                const std::int16_t term = terms[static_cast<std::size_t>(j)];
                console_io::write_int(console_out, term);
                console_io::write_text(console_out, separator);
                console_io::end_write(console_out);
                if (failed(i, stop)) return stop;
                console_io::write_int(file, term);
                console_io::write_text(file, separator);
                console_io::end_write(file);
                if (failed(i, stop)) return stop;
            }
            if (i == break_before_line_end) console_io::detail::break_pending = 1;
            console_io::write_line_end(console_out);
            if (failed(i, stop)) return stop;
            console_io::write_line_end(file);
            if (failed(i, stop)) return stop;
        }
        console_io::close_text(file);
        failed(static_cast<int>(listing.lines.size()), stop);
        return stop;
    }

    test_support::ScratchDirectory scratch;
};

// Mostly the small terms of the listings, sometimes any 16-bit value; lines of every length
// up to beyond what the one-step way takes; separators of the lists' kind and others.
Listing random_listing(std::mt19937& random) {
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static const char* const separators[] = {", ", ", ", ", ", ",", "", "; ", " - "};
    Listing listing;
    listing.separator = text_of(separators[pick(0, 6)]);
    listing.screen_start = std::string(static_cast<std::size_t>(pick(0, 130)), 's');
    listing.file_start =
        pick(0, 1) == 0 ? listing.screen_start : std::string(static_cast<std::size_t>(pick(0, 130)), 'f');
    const int line_count = pick(1, 60);
    const int widest = pick(0, 2) == 0 ? 70 : 14;
    for (int i = 0; i < line_count; ++i) {
        std::vector<std::int16_t> terms(1, 0);
        const int k = pick(0, widest);
        for (int j = 1; j <= k; ++j) {
            const int kind = pick(0, 19);
            terms.push_back(static_cast<std::int16_t>(kind < 14   ? pick(0, 9)
                                                      : kind < 18 ? pick(10, 99)
                                                                  : pick(-32768, 32767)));
        }
        // Often the line before with its last terms changed, as in the listings.
        if (i > 0 && pick(0, 2) > 0) {
            std::vector<std::int16_t> previous = listing.lines.back();
            const auto kept = static_cast<std::size_t>(pick(0, static_cast<int>(previous.size()) - 1));
            previous.resize(kept + 1);
            for (std::size_t j = 1; j < terms.size() && previous.size() < 72; ++j) previous.push_back(terms[j]);
            terms = previous;
        }
        listing.lines.push_back(terms);
    }
    return listing;
}

TEST_F(ListEntries, TheCallGivesTheFileTheErrorAndTheScreenOfTheStatements) {
    std::mt19937 random(20051);
    int stopped = 0;
    for (int round = 0; round < 300; ++round) {
        const Listing listing = random_listing(random);
        std::size_t total = listing.file_start.size();
        for (const auto& line : listing.lines) total += 2 + 4 * line.size();
        const rlim_t limit = round % 4 == 0
                                 ? RLIM_INFINITY
                                 : static_cast<rlim_t>(std::uniform_int_distribution<std::size_t>(0, total)(random));
        const int resize_before_line = round % 3 == 0 ? static_cast<int>(random() % listing.lines.size()) : -1;
        // In the runs without a limit, which no error stops.
        const int break_before_line =
            limit == RLIM_INFINITY ? static_cast<int>(static_cast<std::size_t>(round / 4) % listing.lines.size()) : -1;
        SCOPED_TRACE("round " + std::to_string(round) + ", limit " + std::to_string(limit) + ", break before line " +
                     std::to_string(break_before_line));
        const Outcome by_statements =
            run(listing, "statements.txt", false, limit, resize_before_line, break_before_line);
        const Outcome by_call = run(listing, "by_call.txt", true, limit, resize_before_line, break_before_line);
        EXPECT_EQ(by_call.stop, by_statements.stop);
        EXPECT_EQ(by_call.file, by_statements.file);
        EXPECT_EQ(by_call.screen, by_statements.screen);
        if (by_statements.stop.error != 0) ++stopped;
    }
    // The limits must have stopped a fair share of the runs, at blocks inside the listing.
    EXPECT_GT(stopped, 100);
}

// A break that comes while a full buffer is passed on, in the middle of a line: the call
// leaves the screen, the file and the stop as the statements do with the break there, or as
// if it came a moment later, before the line's line end or before the next line (where the
// one-step way takes a line end that has begun); never inside an entry.
TEST_F(ListEntries, ABreakWhileAFullBufferIsPassedOnLandsAtTheStatementsOrALittleLater) {
    std::mt19937 random(20052);
    int broken = 0;
    int later = 0;
    for (int round = 0; round < 100; ++round) {
        Listing listing = random_listing(random);
        // Both buffers fill at one byte, so that the one-step way passes them on itself; long
        // enough for the look at the clock, after some 2 KB.
        listing.file_start = listing.screen_start;
        while (listing.lines.size() < 400) {
            const Listing more = random_listing(random);
            listing.lines.insert(listing.lines.end(), more.lines.begin(), more.lines.end());
        }
        SCOPED_TRACE("round " + std::to_string(round));
        break_while_written = true;
        const Outcome by_statements = run(listing, "statements.txt", false, RLIM_INFINITY, -1, -1);
        const Outcome by_call = run(listing, "by_call.txt", true, RLIM_INFINITY, -1, -1);
        break_while_written = false;
        const int line = by_call.stop.line;
        ASSERT_GE(line, 0);
        ASSERT_LT(line, static_cast<int>(listing.lines.size()));
        ++broken;
        if (by_call == by_statements) continue;
        ++later;
        break_before_line_end = line;
        const Outcome at_line_end = run(listing, "line_end.txt", false, RLIM_INFINITY, -1, -1);
        break_before_line_end = -1;
        const Outcome at_next_line = run(listing, "next_line.txt", false, RLIM_INFINITY, -1, line);
        EXPECT_TRUE(by_call == at_line_end || by_call == at_next_line) << "stopped at line " << line;
    }
    // The break came inside the listing, and mostly inside a block passed on by the call.
    EXPECT_EQ(broken, 100);
    EXPECT_GT(later, 50);
}

// Whenever a statement would do more than append, the one-step way takes nothing in.
TEST_F(ListEntries, LeavesEverythingToTheStatementsWhereTheyWouldDoMore) {
    const std::vector<std::int16_t> terms = {0, 1, 2, 3};
    const LineText separator = console_io::cp852(", ");
    struct Case {
        const char* what;
        void (*arrange)(TextChannel& file);
        int from, last;
        LineText separator;
    };
    const Case cases[] = {
        {"an error pending", [](TextChannel&) { pending_io_error = 101; }, 1, 3, separator},
        {"a signal to attend", [](TextChannel&) { console_io::detail::host_event_pending = 1; }, 1, 3, separator},
        {"a break pending", [](TextChannel&) { console_io::detail::break_pending = 1; }, 1, 3, separator},
        {"the screen before its first clear",
         [](TextChannel&) { console_io::detail::console().output_may_wait = false; }, 1, 3, separator},
        {"the file closed", [](TextChannel& file) { console_io::close_text(file); }, 1, 3, separator},
        {"a separator of three bytes", [](TextChannel&) {}, 1, 3, console_io::cp852(" - ")},
        {"a line longer than the limit", [](TextChannel&) {}, 1, console_io::detail::direct_entries_limit + 1,
         separator},
        {"from beyond the line end", [](TextChannel&) {}, 5, 3, separator},
    };
    std::vector<std::int16_t> long_line(console_io::detail::direct_entries_limit + 2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_console();
        TextChannel file;
        console_io::open_write(file, text_of("result.txt"));
        c.arrange(file);
        const std::uint8_t screen_filled = console_out.filled;
        const std::uint8_t file_filled = file.filled;
        const std::int16_t* entries = c.last > 3 ? long_line.data() : terms.data();
        const int next =
            console_io::detail::append_entries_directly(console_out, file, entries, c.from, c.last, 0, c.separator);
        EXPECT_EQ(next, c.from);
        EXPECT_EQ(console_out.filled, screen_filled);
        EXPECT_EQ(file.filled, file_filled);
        console_io::detail::break_pending = 0;
        console_io::detail::host_event_pending = 0;
        pending_io_error = 0;
        if (file.state != console_io::ChannelState::closed) console_io::close_text(file);
    }
}

// Two files, as the search's unit tests write it, and a line end that no longer fits.
TEST_F(ListEntries, TakesTwoFilesAndStopsBeforeALineEndThatWouldFillABuffer) {
    TextChannel one, two;
    console_io::open_write(one, text_of("one.txt"));
    console_io::open_write(two, text_of("two.txt"));
    const std::vector<std::int16_t> terms = {0, 7, 42, -5, 1000};
    // 6: no statement of the four entries and the line end (5) is left.
    int next = console_io::detail::append_entries_directly(one, two, terms.data(), 1, 4, 0, console_io::cp852(", "));
    EXPECT_EQ(next, 6);
    const std::string line = "7, 42, -5, 1000, \r\n";
    EXPECT_EQ(std::string(one.buffer.begin(), one.buffer.begin() + one.filled), line);
    EXPECT_EQ(std::string(two.buffer.begin(), two.buffer.begin() + two.filled), line);
    console_io::write_text(two, text_of(std::string(127 - 2 * line.size() + 1, 'x')));
    // Room for the terms in both buffers, but not for the line end in the second.
    next = console_io::detail::append_entries_directly(one, two, terms.data(), 1, 4, 0, console_io::cp852(", "));
    EXPECT_EQ(next, 5);
    EXPECT_EQ(two.filled, 126);
    console_io::close_text(one);
    console_io::close_text(two);
    EXPECT_EQ(pending_io_error, 0);
}

// Entries that stayed from the line before are formed anew when the separator changed.
TEST_F(ListEntries, ANewSeparatorFormsEveryEntryAgain) {
    TextChannel one, two;
    console_io::open_write(one, text_of("one.txt"));
    console_io::open_write(two, text_of("two.txt"));
    const std::vector<std::int16_t> terms = {0, 7, 42};
    console_io::write_list_line(one, two, terms.data(), 2, 0, console_io::cp852(", "));
    console_io::write_list_line(one, two, terms.data(), 2, 2, console_io::cp852(";"));
    const std::string lines = "7, 42, \r\n7;42;\r\n";
    EXPECT_EQ(std::string(one.buffer.begin(), one.buffer.begin() + one.filled), lines);
    EXPECT_EQ(std::string(two.buffer.begin(), two.buffer.begin() + two.filled), lines);
    console_io::close_text(one);
    console_io::close_text(two);
    EXPECT_EQ(pending_io_error, 0);
}

}  // namespace
