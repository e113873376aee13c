// The window resized at a prompt or at the closing wait, by terminals that act on it in their
// own ways (one pulls scrollback rows back into a taller window, one adds blank rows; both push
// top rows out of a shorter one): the scrollback and the window together hold the shell's rows,
// the program's output and its closing line, each row once and in order, and the key that ends
// the closing wait stays for the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exit_status.hpp"
#include "listings.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_rows.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

const std::string& closing_line = texts::power_closing_line;
constexpr int start_rows = 25;
constexpr int start_columns = 80;
// Generous: the listings run under the sanitizers on a loaded machine.
constexpr auto listing_timeout = 60s;

const char* growing_name(OnGrowing growing) {
    return growing == OnGrowing::pulls_rows_back ? "pulls rows back" : "adds blank rows";
}

// Each row cut into pieces of the window's width, as a terminal that narrow wraps it.
Rows wrapped_at(const Rows& rows, int columns) {
    Rows pieces;
    for (const std::string& row : rows) {
        const Rows row_pieces = rows_of_output(row + "\r\n", columns);
        // rows_of_output ends with the row the cursor would stand on, and gives an empty one
        // after a row that fills its last piece.
        const auto end = row_pieces.end() - 1 - (cells(row) > 0 && cells(row) % columns == 0 ? 1 : 0);
        pieces.insert(pieces.end(), row_pieces.begin(), end);
    }
    return pieces;
}

struct ResizeCase {
    const char* name;
    const char* program;
    const char* result_file;
    Entries entries;
    // Resizes once the first prompt shows, then once the closing line shows.
    std::vector<WindowSize> at_prompt;
    std::vector<WindowSize> at_closing_wait;
    // The resizes at the prompt come one after the other, as when a window's edge is dragged,
    // without waiting for the program to answer each.
    bool dragged = false;
};

ResizeCase compositions_12(const char* name, std::vector<WindowSize> at_prompt,
                           std::vector<WindowSize> at_closing_wait) {
    return {
        name, "compositions", "zh4a.txt", {{texts::prompt_n, "12"}}, std::move(at_prompt), std::move(at_closing_wait)};
}

// Runs the case in a terminal that shows a shell's history first, and checks what it holds
// after the end: the shell's rows that had reached its scrollback, then the program's whole
// output, each row once and in order, wrapped at the width of the window it was listed in.
void run_resize_case(const ResizeCase& c, OnGrowing growing) {
    SCOPED_TRACE(std::string(c.name) + ", a terminal that " + growing_name(growing));
    TempDir dir;
    const std::string history = shell_history(30, c.program);
    TerminalSession run({program_path(c.program), {}, dir.path()},
                        {.growing = growing, .earlier_output = history, .record_output = true});
    ASSERT_TRUE(wait_for_prompt_at_cursor(run, c.entries.front().first));
    int output_columns = start_columns;
    const std::size_t sent_before_resizes = run.output().size();
    for (const WindowSize& size : c.at_prompt) {
        if (c.dragged) {
            run.resize(size.rows, size.columns);
        } else {
            ASSERT_TRUE(resize_and_wait_for_update(run, size.rows, size.columns));
        }
        output_columns = size.columns;
    }
    if (c.dragged) {
        ASSERT_TRUE(wait_for_output_beyond(run, sent_before_resizes));
    }
    ASSERT_TRUE(enter_all(run, c.entries));
    ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line, listing_timeout));
    for (const WindowSize& size : c.at_closing_wait) {
        ASSERT_TRUE(resize_and_wait_for_update(run, size.rows, size.columns));
    }
    run.type("q");
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.typeahead_at_exit(), "q");

    Rows expected = scrollback_after(history, start_rows, start_columns);
    ASSERT_FALSE(expected.empty());
    const Rows output =
        rows_of_output(entry_lines(c.entries) + dir.read_file(c.result_file) + closing_line + "\r\n", start_columns);
    const Rows shown_output = output_columns < start_columns ? wrapped_at(output, output_columns) : output;
    expected.insert(expected.end(), shown_output.begin(), shown_output.end());
    EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()), expected)) << run.screen().dump();
    // The end leaves the cursor where the model had it: below the closing line, shown.
    const Cursor cursor = run.screen().cursor();
    EXPECT_EQ(cursor.column, 0);
    EXPECT_EQ(run.screen().row(cursor.row - 1), closing_line) << run.screen().dump();
    EXPECT_TRUE(run.screen().cursor_visible());
}

const ResizeCase resize_cases[] = {
    compositions_12("grown at the closing wait and back", {}, {{35, 80}, {25, 80}}),
    compositions_12("shrunk at the closing wait and back", {}, {{12, 80}, {25, 80}}),
    compositions_12("grown at the prompt, then listed", {{35, 80}}, {}),
    compositions_12("grown at the prompt, listed, shrunk and grown back", {{35, 80}}, {{12, 80}, {35, 80}}),
    {"dragged at the prompt through several sizes, then listed",
     "compositions",
     "zh4a.txt",
     {{texts::prompt_n, "12"}},
     {{27, 80}, {30, 80}, {33, 80}, {29, 80}, {35, 80}, {31, 80}},
     {},
     true},
    compositions_12("listed in a window one row shorter", {{24, 80}}, {}),
    compositions_12("listed in a window one column narrower", {{25, 79}}, {}),
    // Rows of 81 characters: in the narrower window each of the model's rows of 80 cells
    // reaches the scrollback wrapped, never cut.
    {"wide rows listed in a window one column narrower",
     "weak_compositions",
     "zh4b.txt",
     {{texts::weak_prompt_n, "1"}, {texts::prompt_m, "27"}},
     {{25, 79}},
     {}},
};

TEST(WindowResize, TheTerminalHoldsEveryRowOnceInOrder) {
    for (OnGrowing growing : {OnGrowing::pulls_rows_back, OnGrowing::adds_blank_rows})
        for (const ResizeCase& c : resize_cases) run_resize_case(c, growing);
}

// Reads a FIFO at a steady pace, as a slow disk takes a file, and keeps what it read. It holds
// once it has read `hold_at` bytes, so that the writer waits in a write, until released;
// done once the writer has closed the FIFO.
class PacedFifoReader {
public:
    PacedFifoReader(const std::filesystem::path& path, std::size_t hold_at)
        : fifo_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          hold_at_(hold_at),
          thread_([this] { read_all(); }) {}
    ~PacedFifoReader() {
        release();
        wait();
    }
    PacedFifoReader(const PacedFifoReader&) = delete;
    PacedFifoReader& operator=(const PacedFifoReader&) = delete;
    bool opened() const { return fifo_ >= 0; }
    bool holding() const { return holding_; }
    void release() { released_ = true; }
    const std::string& wait() {
        if (thread_.joinable()) thread_.join();
        return content_;
    }

private:
    void read_all() {
        char buffer[16384];
        while (fifo_ >= 0) {
            if (content_.size() >= hold_at_ && !released_) {
                holding_ = true;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const ssize_t count = read(fifo_, buffer, sizeof buffer);
            if (count > 0) {
                content_.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 && !content_.empty()) {
                break;
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        if (fifo_ >= 0) close(fifo_);
    }

    int fifo_;
    std::size_t hold_at_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> released_{false};
    std::string content_;
    std::thread thread_;
};

// Resizes while a listing flows, the window shrunk and grown back again and again: rows may be
// left out, but every row the terminal holds is a row of the output, whole, in order and once.
// The result file is a FIFO taken at some 8 MB/s, so that the listing flows long enough for
// the resizes, faster than the history between two updates. The resizes stop before the
// listing's end, while the FIFO holds the program in a write: the update before the closing
// wait paints older rows over the screen's, and a shrink that meets those bytes still on their
// way (the view cannot know which the terminal has read) lets the terminal push the newer rows
// into its scrollback first.
TEST(WindowResize, ResizesWhileAListingFlowsKeepOnlyTrueRowsInOrder) {
    const WindowSize sizes[] = {{12, 80}, {25, 80}, {18, 80}, {30, 80}};
    const std::size_t listing_size = listing_of(19, 19, 1).size();
    for (OnGrowing growing : {OnGrowing::pulls_rows_back, OnGrowing::adds_blank_rows}) {
        SCOPED_TRACE(std::string("a terminal that ") + growing_name(growing));
        TempDir dir;
        const std::filesystem::path result_file = dir.path() / "zh4a.txt";
        ASSERT_EQ(mkfifo(result_file.c_str(), 0600), 0) << std::strerror(errno);
        PacedFifoReader listing(result_file, listing_size - 256 * 1024);
        ASSERT_TRUE(listing.opened()) << std::strerror(errno);
        TerminalSession run({program_path("compositions"), {}, dir.path()},
                            {.growing = growing, .record_output = true});
        const Entries entries = {{texts::prompt_n, "19"}};
        ASSERT_TRUE(enter_all(run, entries));
        int resizes = 0;
        while (!listing.holding() && resizes < 40) {
            const WindowSize& size = sizes[resizes++ % std::size(sizes)];
            const std::size_t before = run.output().size();
            run.resize(size.rows, size.columns);
            ASSERT_TRUE(
                run.wait_for([&](const VirtualScreen&) { return run.output().size() > before || listing.holding(); },
                             "an update after the resize"));
        }
        // The program learns of this one when the FIFO lets its write go on.
        run.resize(start_rows, start_columns);
        listing.release();
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line, listing_timeout));
        run.type("q");
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(run.typeahead_at_exit(), "q");
        const Rows output =
            rows_of_output(entry_lines(entries) + listing.wait() + closing_line + "\r\n", start_columns);
        EXPECT_TRUE(rows_in_order(scrollback_and_screen(run.screen()), output)) << run.screen().dump();
    }
}

// Whether every row the terminal holds, read as a terminal `columns` wide shows it (a row that
// fills the width, or all but a last blank, joined with the next), is a whole line of `lines`,
// each once and in order; only the rows of `cut`, the terminal's own rows cut at a narrowing,
// may stand in between, in their order.
testing::AssertionResult whole_rows_in_order(const Rows& held, const Rows& lines, int columns, const Rows& cut) {
    std::unordered_map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < lines.size(); ++i) place.emplace(lines[i], i);
    std::size_t next_cut = 0;
    std::size_t next_line = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const auto cut_row = std::find(cut.begin() + static_cast<std::ptrdiff_t>(next_cut), cut.end(), held[i]);
        if (cut_row != cut.end()) {
            next_cut = static_cast<std::size_t>(cut_row - cut.begin()) + 1;
            continue;
        }
        std::string row = held[i];
        for (std::size_t piece = row.size(); i + 1 < held.size() && !place.contains(row);) {
            const bool full = static_cast<int>(piece) == columns;
            const bool full_but_a_blank = static_cast<int>(piece) == columns - 1 && row.back() == ',';
            if (!full && !full_but_a_blank) break;
            if (full_but_a_blank) row += ' ';
            piece = held[++i].size();
            row += held[i];
        }
        const auto found = place.find(row);
        if (found == place.end() || found->second < next_line)
            return testing::AssertionFailure() << "row " << i << " \"" << row << "\" is no later line";
        next_line = found->second + 1;
    }
    return testing::AssertionSuccess();
}

// compositions 21 (rows of up to 63 cells, listed far faster than the history holds, so that
// the screen's rows are painted again in place) in 80 columns, narrowed to 40 while a terminal
// that lags has not yet taken what the program wrote for 80 columns, then widened back at the
// closing wait: every row the terminal holds is a whole line of the output, wrapped at 40, in
// order; only its own rows, cut at the narrowing, are not.
TEST(WindowResize, ANarrowingMetByAFastListingOnItsWayLeavesWholeRows) {
    TempDir dir;
    TerminalSession run({program_path("compositions"), {}, dir.path()}, {.record_output = true});
    const Entries entries = {{texts::prompt_n, "21"}};
    ASSERT_TRUE(enter_all(run, entries));
    const auto listing_flows = std::chrono::steady_clock::now() + 50ms;
    run.wait_for([&](const VirtualScreen&) { return std::chrono::steady_clock::now() >= listing_flows; },
                 "the listing flowing", 1s);
    // The terminal lags: what the program writes meanwhile waits on its way.
    std::this_thread::sleep_for(50ms);
    Rows cut;
    for (const std::string& row : run.screen().all_rows()) cut.push_back(shown(row.substr(0, 40)));
    run.resize_with_output_on_its_way(start_rows, 40);
    ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line, listing_timeout));
    ASSERT_TRUE(resize_and_wait_for_update(run, start_rows, start_columns));
    run.type("q");
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
    Rows lines = {shown(entry_lines(entries).substr(0, entry_lines(entries).size() - 2))};
    const std::string listing = dir.read_file("zh4a.txt");
    for (std::size_t at = 0, end; (end = listing.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(shown(listing.substr(at, end - at)));
    lines.insert(lines.end(), {closing_line, ""});
    EXPECT_TRUE(whole_rows_in_order(scrollback_and_screen(run.screen()), lines, 40, cut)) << run.screen().dump();
}

// An entry that wraps in a window narrower than the model, the cursor on its second window row,
// and the window resized again: the entry's row is painted once, from its first window row, so
// that the terminal holds it once, wrapped at the new width.
TEST(WindowResize, AnEntryWrappedInANarrowerWindowIsPaintedOnceAfterAResize) {
    const std::string zeros(40, '0');
    const std::string shown_text = texts::prompt_a + zeros + "\r\n" + texts::prompt_b +
                                   "5\r\n\r\n0^5=0\r\n\r\n0*5=0\r\n\r\n" + closing_line + "\r\n";
    const std::pair<const char*, WindowSize> cases[] = {{"narrowed again", {25, 50}}, {"widened back", {25, 80}}};
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        TerminalSession run({program_path("power_product"), {}, dir.path()}, {.record_output = true});
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_a));
        ASSERT_TRUE(resize_and_wait_for_update(run, 25, 60));
        run.type(zeros);
        const Cursor on_second_row{1, cells(texts::prompt_a + zeros) - 60};
        ASSERT_TRUE(
            run.wait_for([&](const VirtualScreen& screen) { return screen.cursor() == on_second_row; }, "the entry"));
        ASSERT_TRUE(resize_and_wait_for_update(run, size.rows, size.columns));
        run.type("\r");
        ASSERT_TRUE(wait_for_prompt_at_cursor(run, texts::prompt_b));
        run.type("5\r");
        ASSERT_TRUE(wait_for_closing_line_above_cursor(run, closing_line));
        run.type("q");
        ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_TRUE(same_rows(scrollback_and_screen(run.screen()), rows_of_output(shown_text, size.columns)))
            << run.screen().dump();
    }
}

}  // namespace
}  // namespace e2e
