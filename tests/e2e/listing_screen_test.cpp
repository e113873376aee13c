// The final screen after a listing far longer than the screen: exactly the rows that the whole
// output leaves when it scrolls (the listing's last lines, the closing line and the cursor on
// an empty bottom row), and a result file that holds the whole listing.
#include "listings.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using Rows = std::vector<std::string>;

const std::string& closing_line = texts::power_closing_line;
constexpr int screen_rows = 25;
constexpr int screen_columns = 80;

struct ExpectedScreen {
    Rows rows;
    Cursor cursor;
};

// What a screen that scrolls shows after `output`, UTF-8 lines each ended by CR LF, has been
// written onto it from the top-left corner: the last rows of the output, the last of them the
// empty one that the cursor stands on.
ExpectedScreen screen_after(const std::string& output) {
    const Rows all = rows_of_output(output, screen_columns);
    const std::size_t shown_rows = std::min(all.size(), std::size_t{screen_rows});
    Rows rows(all.end() - static_cast<std::ptrdiff_t>(shown_rows), all.end());
    rows.resize(screen_rows);
    return {rows, Cursor{static_cast<int>(shown_rows) - 1, 0}};
}

struct Case {
    const char* name;
    const char* program;
    const char* result_file;
    std::vector<std::pair<std::string, std::string>> entries;  // prompt, typed number
    // The listing: sequences adding up to `sum`, of at most `slots` terms from `lowest` up.
    int sum;
    int slots;
    int lowest;
    std::size_t line_count;  // how many sequences that makes
    std::string last_line;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case cases[] = {
    {"compositions_of_20",
     "compositions",
     "zh4a.txt",
     {{texts::prompt_n, "20"}},
     20,
     20,
     1,
     std::size_t{1} << 19,
     "20, "},
    // C(10 + 12 - 1, 12 - 1) sequences.
    {"weak_compositions_of_10_into_12",
     "weak_compositions",
     "zh4b.txt",
     {{texts::weak_prompt_n, "10"}, {texts::prompt_m, "12"}},
     10,
     12,
     0,
     352'716,
     "10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "},
};

class ListingScreen : public testing::TestWithParam<Case> {};

TEST_P(ListingScreen, ShowsTheLastRowsTheClosingLineAndAnEmptyBottomRow) {
    const Case& c = GetParam();
    const std::string listing = listing_of(c.sum, c.slots, c.lowest);
    ASSERT_EQ(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')), c.line_count);
    ASSERT_TRUE(listing.ends_with("\r\n" + c.last_line + "\r\n"));

    TempDir dir;
    TerminalSession run({program_path(c.program), {}, dir.path()});
    std::string output;
    for (std::size_t row = 0; row < c.entries.size(); ++row) {
        // Named one by one: clang 14 cannot capture a structured binding in a lambda.
        const auto& prompt = c.entries[row].first;
        const auto& entry = c.entries[row].second;
        ASSERT_TRUE(run.wait_for(
            [&](const VirtualScreen& screen) {
                return screen.row(static_cast<int>(row)) == shown(prompt) &&
                       screen.cursor() == Cursor{static_cast<int>(row), cells(prompt)};
            },
            "prompt \"" + prompt + "\""));
        run.type(entry + "\r");
        output += prompt + entry + "\r\n";
    }
    output += listing + closing_line + "\r\n";
    const ExpectedScreen expected = screen_after(output);
    ASSERT_EQ(expected.rows[screen_rows - 2], closing_line);
    ASSERT_EQ(expected.cursor, (Cursor{screen_rows - 1, 0}));
    ASSERT_TRUE(run.wait_for(
        [&](const VirtualScreen& screen) {
            return screen.row(screen_rows - 2) == closing_line && screen.cursor() == expected.cursor;
        },
        "the closing line above the cursor", 100s));

    EXPECT_EQ(run.screen().all_rows(), expected.rows);
    EXPECT_EQ(run.screen().cursor(), expected.cursor);
    EXPECT_TRUE(same_bytes(dir.read_file(c.result_file), listing));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Programs, ListingScreen, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& instance) { return std::string(instance.param.name); });

}  // namespace
}  // namespace e2e
