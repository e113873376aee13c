// Run tallies: tally_runs over filled tables, and read_pairs over small pair files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "read_pairs.hpp"
#include "tally_runs.hpp"
#include "test_support.hpp"

namespace {

using console_io::LineText;
using tally::InnerTextRule;
using test_support::string_of;
using test_support::text_of;

// Fills the pair tables from file lines as read_pairs pairs them: an odd last line gets an
// empty inner line.
void fill_pairs(const std::vector<std::string>& lines) {
    // The tables and the count are globals shared by the tests, so each fill starts the count
    // again at zero; entries of an earlier, longer fill stay in the tables beyond it.
    tally::pair_count = 0;
    for (std::size_t k = 0; k < lines.size(); k += 2) {
        ++tally::pair_count;
        tally::outer_line[tally::pair_count] = text_of(lines[k]);
        tally::inner_line[tally::pair_count] = text_of(k + 1 < lines.size() ? lines[k + 1] : "");
    }
}

// A run table as the result line shows it: "text:size, " for every run.
std::string runs_line(const LineText run[], const std::uint8_t run_size[], std::uint8_t count) {
    std::string line;
    // Runs are numbered from 1 as well. An empty text still shows its size, so a run of one empty
    // line reads ":1, " and differs from no run at all, which gives "".
    for (int j = 1; j <= count; ++j) line += string_of(run[j]) + ":" + std::to_string(run_size[j]) + ", ";
    return line;
}

// One input with the run tables expected from it. The lines alternate outer and inner as in a pair
// file, and both entries strings are in the format of runs_line.
struct TallyCase {
    const char* name;
    InnerTextRule rule;
    std::vector<std::string> lines;
    int inner_count;
    std::string inner_entries;
    int outer_count;
    std::string outer_entries;
};

// The inner run's text is the outer line followed by the inner one, so a new outer line normally
// starts a new inner run too: A x B x gives Ax:1, Bx:1. Only the joined text counts, hence 1+1a
// and 11+a make one run.
const InnerTextRule class_rule = InnerTextRule::outer_then_inner;
// The inner line is compared without its outer line, so A x B x is a single run x:2 that spans
// both outer texts.
const InnerTextRule town_rule = InnerTextRule::inner_alone;

// The worked examples of both programs, plus cases where the two rules part.
const std::vector<TallyCase> tally_cases = {
    {"class: runs of grades and classes",
     class_rule,
     {"9", "a", "9", "a", "9", "b", "10", "a"},
     3,
     "9a:2, 9b:1, 10a:1, ",
     2,
     "9:3, 10:1, "},
    {"class: runs, not distinct values",
     class_rule,
     {"9", "a", "10", "a", "9", "a"},
     3,
     "9a:1, 10a:1, 9a:1, ",
     3,
     "9:1, 10:1, 9:1, "},
    {"class: empty file", class_rule, {}, 0, "", 0, ""},
    {"class: odd number of lines", class_rule, {"9", "a", "9"}, 2, "9a:1, 9:1, ", 1, "9:2, "},
    {"class: pair of two empty lines", class_rule, {"9", "a", "", ""}, 2, "9a:1, :1, ", 2, "9:1, :1, "},
    {"class: two pairs joining to one text", class_rule, {"1", "1a", "11", "a"}, 1, "11a:2, ", 1, "1:2, "},
    {"class: A x B x gives two classes", class_rule, {"A", "x", "B", "x"}, 2, "Ax:1, Bx:1, ", 2, "A:1, B:1, "},
    {"class: no case folding", class_rule, {"9", "a", "9", "A"}, 2, "9a:1, 9A:1, ", 1, "9:2, "},
    {"class: no trimming", class_rule, {"9", "a", "9 ", "a"}, 2, "9a:1, 9 a:1, ", 2, "9:1, 9 :1, "},
    {"town: runs of counties and towns",
     town_rule,
     {"A", "x", "A", "x", "A", "y", "B", "x"},
     3,
     "x:2, y:1, x:1, ",
     2,
     "A:3, B:1, "},
    {"town: one town run across two counties", town_rule, {"A", "x", "B", "x"}, 1, "x:2, ", 1, "A:2, "},
    {"town: empty file", town_rule, {}, 0, "", 0, ""},
    {"town: odd number of lines", town_rule, {"A", "x", "A"}, 2, "x:1, :1, ", 1, "A:2, "},
    {"town: county that returns after a town run",
     town_rule,
     {"A", "x", "B", "x", "B", "y", "A", "y"},
     2,
     "x:2, y:2, ",
     2,
     "A:2, B:2, "},
};

TEST(TallyRuns, WorkedExamples) {
    for (const TallyCase& c : tally_cases) {
        SCOPED_TRACE(c.name);
        // tally_runs is given only the rule and works on the global tables, so they must be filled
        // first.
        fill_pairs(c.lines);
        tally::tally_runs(c.rule);
        EXPECT_EQ(tally::inner_run_count, c.inner_count);
        EXPECT_EQ(runs_line(tally::inner_run, tally::inner_run_size, tally::inner_run_count), c.inner_entries);
        EXPECT_EQ(tally::outer_run_count, c.outer_count);
        EXPECT_EQ(runs_line(tally::outer_run, tally::outer_run_size, tally::outer_run_count), c.outer_entries);
    }
}

TEST(TallyRuns, LeavesEntriesBeyondPairCountAlone) {
    fill_pairs({"9", "a", "9", "a", "9", "a"});
    // The third pair stays in the table but is no longer counted; a tally that ran on to it would
    // give 9a:3.
    tally::pair_count = 2;
    tally::tally_runs(class_rule);
    EXPECT_EQ(runs_line(tally::inner_run, tally::inner_run_size, tally::inner_run_count), "9a:2, ");
}

// An outer line of 200 bytes and an inner line of 100 join to 255 bytes, so inner lines that
// differ only after their 55th byte give the same class text.
TEST(TallyRuns, ClassTextIsCutAt255Bytes) {
    const std::string grade(200, 'g');
    const std::string class_a = std::string(55, 'c') + std::string(45, 'x');
    const std::string class_b = std::string(55, 'c') + std::string(45, 'y');
    fill_pairs({grade, class_a, grade, class_b});
    tally::tally_runs(class_rule);
    ASSERT_EQ(tally::inner_run_count, 1);
    EXPECT_EQ(tally::inner_run[1].length, 255);
    EXPECT_EQ(string_of(tally::inner_run[1]), grade + std::string(55, 'c'));
    EXPECT_EQ(tally::inner_run_size[1], 2);

    // The 55th byte is now y instead of c. With the 200 bytes before it, it is byte 255 of the
    // joined text, the last one kept, so the inner texts differ while the outer line stays one
    // run.
    const std::string differs_at_55 = std::string(54, 'c') + std::string(46, 'y');
    fill_pairs({grade, class_a, grade, differs_at_55});
    tally::tally_runs(class_rule);
    EXPECT_EQ(tally::inner_run_count, 2);
    EXPECT_EQ(tally::outer_run_count, 1);
}

TEST(TallyRuns, FiftyPairs) {
    std::vector<std::string> alternating;
    std::vector<std::string> same;
    for (int k = 1; k <= 50; ++k) {
        // Odd k gives 9 and even k gives 10, so no two neighbours are equal and every pair is a
        // run of its own; the last, k = 50, is 10a.
        alternating.insert(alternating.end(), {k % 2 ? "9" : "10", "a"});
        same.insert(same.end(), {"9", "a"});
    }
    fill_pairs(alternating);
    ASSERT_EQ(tally::pair_count, 50);
    tally::tally_runs(class_rule);
    EXPECT_EQ(tally::inner_run_count, 50);
    EXPECT_EQ(tally::outer_run_count, 50);
    EXPECT_EQ(string_of(tally::inner_run[50]), "10a");
    EXPECT_EQ(tally::outer_run_size[50], 1);

    // The same tables now give the other extreme, one run whose size is 50.
    fill_pairs(same);
    tally::tally_runs(town_rule);
    EXPECT_EQ(runs_line(tally::inner_run, tally::inner_run_size, tally::inner_run_count), "a:50, ");
    EXPECT_EQ(runs_line(tally::outer_run, tally::outer_run_size, tally::outer_run_count), "9:50, ");
}

// read_pairs in a scratch directory, since the pair file is named in the current directory.
class ReadPairs : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before read_pairs opens it. Binary mode keeps line ends and 0x1A as given, and each call
    // replaces the earlier content.
    static void write_pair_file(const std::string& bytes) { std::ofstream("zh2b.txt", std::ios::binary) << bytes; }
    // Flattens the tables back to outer, inner, outer, inner, so an odd last line comes back
    // followed by an empty string.
    static std::vector<std::string> pairs_read() {
        std::vector<std::string> lines;
        for (int i = 1; i <= tally::pair_count; ++i) {
            lines.push_back(string_of(tally::outer_line[i]));
            lines.push_back(string_of(tally::inner_line[i]));
        }
        return lines;
    }

private:
    test_support::ScratchDirectory scratch_;
};

TEST_F(ReadPairs, LineRulesOfThePairFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Byte strings are split after a hex escape when the next character is itself a hex digit,
    // which the escape would otherwise swallow, as in \x82 before cs.
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"two pairs", "9\r\na\r\n10\r\nb\r\n", {"9", "a", "10", "b"}},
        {"last line without line end", "9\r\na\r\n10\r\nb", {"9", "a", "10", "b"}},
        {"0x1A after the fourth line end",
         "9\r\na\r\n10\r\nb\r\n\x1a"
         "11\r\nc\r\n",
         {"9", "a", "10", "b"}},
        {"odd number of lines", "9\r\na\r\n9\r\n", {"9", "a", "9", ""}},
        {"trailing empty line after an even count", "9\r\na\r\n\r\n", {"9", "a", "", ""}},
        {"trailing empty line after an odd count", "9\r\na\r\n9\r\n\r\n", {"9", "a", "9", ""}},
        {"code page 852 bytes kept",
         "Gy\x8br\r\nP\x82"
         "cs\r\n",
         {"Gy\x8br", "P\x82"
                     "cs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_pair_file(c.bytes);
        tally::read_pairs(console_io::cp852("zh2b.txt"));
        EXPECT_FALSE(tally::pair_file_too_long);
        EXPECT_EQ(pairs_read(), c.lines);
    }
}

// The 45 bytes past the limit are dropped and do not become a line of their own, so "a" is still
// the inner line of pair 1.
TEST_F(ReadPairs, LongLineGivesItsFirst255Bytes) {
    write_pair_file(std::string(300, 'g') + "\r\na\r\n");
    tally::read_pairs(console_io::cp852("zh2b.txt"));
    EXPECT_EQ(pairs_read(), (std::vector<std::string>{std::string(255, 'g'), "a"}));
}

TEST_F(ReadPairs, FiftyPairsAreReadWhole) {
    std::string bytes;
    // Each outer line is its own number, so finding 50 in entry 50 shows that no line was lost or
    // shifted.
    for (int k = 1; k <= 50; ++k) bytes += std::to_string(k) + "\r\na\r\n";
    write_pair_file(bytes);
    tally::read_pairs(console_io::cp852("zh2b.txt"));
    EXPECT_FALSE(tally::pair_file_too_long);
    EXPECT_EQ(tally::pair_count, 50);
    EXPECT_EQ(string_of(tally::outer_line[50]), "50");
}

// An unfinished line and a bare line end both count as data after pair 50; the flag is set, and
// the fifty pairs stay counted.
TEST_F(ReadPairs, DataAfterTheFiftiethPairIsRefused) {
    std::string bytes;
    for (int k = 1; k <= 50; ++k) bytes += std::to_string(k) + "\r\na\r\n";
    for (const std::string& rest : {std::string("51"), std::string("\r\n")}) {
        SCOPED_TRACE(rest);
        write_pair_file(bytes + rest);
        tally::read_pairs(console_io::cp852("zh2b.txt"));
        EXPECT_TRUE(tally::pair_file_too_long);
        EXPECT_EQ(tally::pair_count, 50);
    }
    // 0x1A ends the data right after pair 50, so the 51 behind it is not an excess line. The loop
    // above left the flag true, so this read must also clear it.
    write_pair_file(bytes + "\x1a"
                            "51\r\n");
    tally::read_pairs(console_io::cp852("zh2b.txt"));
    EXPECT_FALSE(tally::pair_file_too_long);
}

}  // namespace
