// The composition search over both rules: the worked examples, whole listings against an
// independent generator, line counts, first and last lines, and large N for M terms. The
// screen and the result file are both opened on temporary files and read back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console_io.hpp"
#include "low_16_bits.hpp"
#include "search.hpp"
#include "search_rules.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using compositions::SearchRule;

const SearchRule& plain = compositions::compositions_rule;
const SearchRule& weak = compositions::weak_compositions_rule;

using test_support::text_of;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a listing without their CR LF; a line not ended by CR LF is kept whole, so
// that a missing line end shows up as a mismatch.
std::vector<std::string> lines_of(const std::string& listing) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(listing.substr(start));
            break;
        }
        lines.push_back(listing.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Independent of the search: every composition of `remaining` after `prefix`, first terms
// in rising order.
void list_compositions(int remaining, std::string& prefix, std::string& listing) {
    if (remaining == 0) {
        listing += prefix + "\r\n";
        return;
    }
    for (int first = 1; first <= remaining; ++first) {
        std::size_t kept = prefix.size();
        prefix += std::to_string(first) + ", ";
        list_compositions(remaining - first, prefix, listing);
        prefix.resize(kept);
    }
}

// Every sequence of `places` terms, each 0 or more, adding up to `remaining`, after `prefix`.
void list_weak_compositions(int remaining, int places, std::string& prefix, std::string& listing) {
    if (places == 1) {
        listing += prefix + std::to_string(remaining) + ", \r\n";
        return;
    }
    for (int first = 0; first <= remaining; ++first) {
        std::size_t kept = prefix.size();
        prefix += std::to_string(first) + ", ";
        list_weak_compositions(remaining - first, places - 1, prefix, listing);
        prefix.resize(kept);
    }
}

std::uint64_t binomial(int n, int k) {
    std::uint64_t result = 1;
    for (int i = 1; i <= k; ++i)
        result = result * static_cast<std::uint64_t>(n - k + i) / static_cast<std::uint64_t>(i);
    return result;
}

class CompositionSearch : public testing::Test {
protected:
    // Runs the search with console_out and result_file on two files, and gives the result
    // file's bytes once it has checked that the screen received exactly the same.
    std::string listing(const SearchRule& rule, int n, int m = 0) {
        compositions::N = static_cast<std::int16_t>(n);
        compositions::M = static_cast<std::int16_t>(m);
        console_io::open_write(console_io::console_out, text_of((dir / "screen.txt").string()));
        console_io::open_write(compositions::result_file, text_of((dir / "result.txt").string()));
        EXPECT_EQ(console_io::pending_io_error, 0);
        compositions::enumerate_solutions(rule);
        console_io::close_text(console_io::console_out);
        console_io::close_text(compositions::result_file);
        EXPECT_EQ(console_io::pending_io_error, 0);
        std::string file = read_all(dir / "result.txt");
        EXPECT_EQ(read_all(dir / "screen.txt"), file) << "screen and result file differ";
        return file;
    }

    test_support::ScratchDirectory scratch;
    const fs::path& dir = scratch.path();
};

TEST_F(CompositionSearch, WorkedExamples) {
    struct Case {
        const char* name;
        const SearchRule& rule;
        int n, m;
        std::string expected;
    };
    const Case cases[] = {
        {"N 1", plain, 1, 0, "1, \r\n"},
        {"N 3", plain, 3, 0, "1, 1, 1, \r\n1, 2, \r\n2, 1, \r\n3, \r\n"},
        {"N 4", plain, 4, 0,
         "1, 1, 1, 1, \r\n1, 1, 2, \r\n1, 2, 1, \r\n1, 3, \r\n2, 1, 1, \r\n2, 2, \r\n3, 1, \r\n4, \r\n"},
        {"N 2 M 2", weak, 2, 2, "0, 2, \r\n1, 1, \r\n2, 0, \r\n"},
        {"N 2 M 3", weak, 2, 3, "0, 0, 2, \r\n0, 1, 1, \r\n0, 2, 0, \r\n1, 0, 1, \r\n1, 1, 0, \r\n2, 0, 0, \r\n"},
        {"N 0 M 3", weak, 0, 3, "0, 0, 0, \r\n"},
        {"N 3 M 1", weak, 3, 1, "3, \r\n"},
        {"N 0 M 50: one line of fifty zeros", weak, 0, 50,
         [] {
             std::string line;
             for (int i = 0; i < 50; ++i) line += "0, ";
             return line + "\r\n";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listing(c.rule, c.n, c.m), c.expected);
    }
}

TEST_F(CompositionSearch, CompositionsMatchAnIndependentListingAndCount) {
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE("N " + std::to_string(n));
        std::string prefix, expected;
        list_compositions(n, prefix, expected);
        const std::string got = listing(plain, n);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(lines_of(got).size(), std::size_t{1} << (n - 1));
    }
}

TEST_F(CompositionSearch, WeakCompositionsMatchAnIndependentListingAndCount) {
    for (int n = 0; n <= 7; ++n) {
        for (int m = 1; m <= 5; ++m) {
            SCOPED_TRACE("N " + std::to_string(n) + " M " + std::to_string(m));
            std::string prefix, expected;
            list_weak_compositions(n, m, prefix, expected);
            const std::string got = listing(weak, n, m);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(lines_of(got).size(), binomial(n + m - 1, m - 1));
        }
    }
}

// Larger sizes: the count, the first, second and last lines.
TEST_F(CompositionSearch, LargerListingsCountAndEnds) {
    struct Case {
        const char* name;
        const SearchRule& rule;
        int n, m;
        std::uint64_t count;
        std::string first, second, last;
    };
    const std::string ones_18 = [] {
        std::string line;
        for (int i = 0; i < 18; ++i) line += "1, ";
        return line;
    }();
    const Case cases[] = {
        {"N 18", plain, 18, 0, std::uint64_t{1} << 17, ones_18, ones_18.substr(0, 16 * 3) + "2, ", "18, "},
        {"N 10 M 6", weak, 10, 6, binomial(15, 5), "0, 0, 0, 0, 0, 10, ", "0, 0, 0, 0, 1, 9, ", "10, 0, 0, 0, 0, 0, "},
        // A prefix plus a candidate reaches 2N, beyond 16 bits for these N.
        {"N 20000 M 2", weak, 20000, 2, 20001, "0, 20000, ", "1, 19999, ", "20000, 0, "},
        {"N 32767 M 2", weak, 32767, 2, 32768, "0, 32767, ", "1, 32766, ", "32767, 0, "},
        {"N 32767 M 1", weak, 32767, 1, 1, "32767, ", "", "32767, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = lines_of(listing(c.rule, c.n, c.m));
        ASSERT_EQ(lines.size(), c.count);
        EXPECT_EQ(lines.front(), c.first);
        if (c.count > 1) {
            EXPECT_EQ(lines[1], c.second);
        }
        EXPECT_EQ(lines.back(), c.last);
    }
}

TEST(LowSixteenBits, KeepsTheTwosComplementLowBits) {
    struct Case {
        std::int32_t typed;
        std::int16_t kept;
    };
    const Case cases[] = {
        {3, 3},          {-5, -5},        {65536, 0},  {65537, 1},       {32767, 32767},
        {32768, -32768}, {-32769, 32767}, {65587, 51}, {2147483647, -1}, {-2147483647 - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(compositions::low_16_bits(c.typed), c.kept);
    }
}

}  // namespace
