// class_tally and town_tally run in a pseudo-terminal: the screen rows, the exit status and the
// "Runtime error" line on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_of_file_hold.hpp"
#include "exit_status.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace {

using e2e::Cursor;
using e2e::ExitStatus;
using e2e::TerminalSession;
using test_support::TempDir;
using Rows = std::vector<std::string>;

struct TallyProgram {
    const char* name;
    const char* file_name;
    Rows opening_rows;  // screen lines 1 to 9
};

const TallyProgram class_tally{"class_tally", "zh2b.txt", e2e::texts::class_tally_opening_rows};

const TallyProgram town_tally{
    "town_tally",
    "zh2a.txt",
    {"         2005.03.21. ZH A CSOPORT 2. FELADAT   -   ZOLMARVENDIKUS", "",
     "Az adatokat a ZH2A.TXT állomány tartalmazza a következő módon:", "  megye1", "  város1", "  megye2", "  város2",
     "  ...", ""},
};

// File lines joined with CR LF after each.
std::string pair_file(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// The rows the screen shows from its top: the opening lines, then the given ones.
Rows screen_rows(const TallyProgram& program, const Rows& rows_after_opening) {
    Rows rows = program.opening_rows;
    rows.insert(rows.end(), rows_after_opening.begin(), rows_after_opening.end());
    return rows;
}

struct Finished {
    ExitStatus status;
    Rows rows;  // every row of the screen
    Cursor cursor;
};

// Runs the program on a pair file of these bytes until its closing wait, presses a key and
// collects the screen and the exit status.
Finished run_on(const TallyProgram& program, const std::string& bytes, const e2e::TerminalOptions& options = {}) {
    TempDir dir;
    dir.write_file(program.file_name, bytes);
    TerminalSession run({e2e::program_path(program.name), {}, dir.path()}, options);
    EXPECT_TRUE(run.wait_for_text("Nyomjon egy gombot!"));
    Cursor cursor = run.screen().cursor();
    run.type("x");
    ExitStatus status = run.wait_exit();
    return {status, run.screen().all_rows(), cursor};
}

// Rows below the given count must be empty.
void expect_blank_from(const Rows& rows, std::size_t first) {
    for (std::size_t r = first; r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << "row " << r;
}

struct ScreenCase {
    const char* name;
    const TallyProgram* program;
    std::string bytes;
    Rows result_rows;  // screen lines 10 to 13, as shown: trailing blanks are not seen
};

const std::vector<ScreenCase> screen_cases = {
    {"class runs",
     &class_tally,
     pair_file({"9", "a", "9", "a", "9", "b", "10", "a"}),
     {"Osztályok száma:3", "9a:2, 9b:1, 10a:1,", "Évfolyamok száma:2", "9:3, 10:1,"}},
    {"class texts joined",
     &class_tally,
     pair_file({"1", "1a", "11", "a"}),
     {"Osztályok száma:1", "11a:2,", "Évfolyamok száma:1", "1:2,"}},
    {"class empty file", &class_tally, "", {"Osztályok száma:0", "", "Évfolyamok száma:0", ""}},
    {"town empty file", &town_tally, "", {"Városok száma:0", "", "Megyék száma:0", ""}},
    {"class 0x1A after the fourth line end",
     &class_tally,
     pair_file({"9", "a", "10", "b"}) + "\x1a" + pair_file({"11", "c"}),
     {"Osztályok száma:2", "9a:1, 10b:1,", "Évfolyamok száma:2", "9:1, 10:1,"}},
    {"class odd number of lines",
     &class_tally,
     pair_file({"9", "a", "9"}),
     {"Osztályok száma:2", "9a:1, 9:1,", "Évfolyamok száma:1", "9:2,"}},
    {"town runs",
     &town_tally,
     pair_file({"A", "x", "A", "x", "A", "y", "B", "x"}),
     {"Városok száma:3", "x:2, y:1, x:1,", "Megyék száma:2", "A:3, B:1,"}},
    {"town run across counties",
     &town_tally,
     pair_file({"A", "x", "B", "x"}),
     {"Városok száma:1", "x:2,", "Megyék száma:1", "A:2,"}},
    {"town odd number of lines",
     &town_tally,
     pair_file({"A", "x", "A"}),
     {"Városok száma:2", "x:1, :1,", "Megyék száma:1", "A:2,"}},
    // Győr, Pécs, Székesfehérvár in code page 852 bytes.
    {"town code page 852 letters",
     &town_tally,
     pair_file({"Gy\x8br-Moson-Sopron", "Gy\x8br", "Baranya",
                "P\x82"
                "cs",
                "Fej\x82r", "Sz\x82kesfeh\x82rv\xa0r"}),
     {"Városok száma:3", "Győr:1, Pécs:1, Székesfehérvár:1,", "Megyék száma:3",
      "Győr-Moson-Sopron:1, Baranya:1, Fejér:1,"}},
};

TEST(TallyScreen, FourteenLinesThenKeyEndsWithZero) {
    for (const ScreenCase& c : screen_cases) {
        SCOPED_TRACE(c.name);
        Finished end = run_on(*c.program, c.bytes);
        Rows expected = screen_rows(*c.program, c.result_rows);
        expected.push_back("Nyomjon egy gombot!");
        EXPECT_EQ(Rows(end.rows.begin(), end.rows.begin() + 14), expected);
        expect_blank_from(end.rows, 14);
        EXPECT_EQ(end.cursor, (Cursor{14, 0}));
        EXPECT_EQ(end.status, ExitStatus::exited(0));
    }
}

// Exactly 50 pairs are tallied whole, and result lines wider than the screen go on in the
// next rows.
TEST(TallyScreen, FiftyPairsWithWrappingResultLines) {
    std::vector<std::string> lines;
    std::string classes;
    std::string grades;
    for (int k = 1; k <= 50; ++k) {
        std::string grade = k % 2 ? "9" : "10";
        lines.insert(lines.end(), {grade, "a"});
        classes += grade + "a:1, ";
        grades += grade + ":1, ";
    }
    Finished end = run_on(class_tally, pair_file(lines));
    Rows expected = {"Osztályok száma:50"};
    auto add_wrapped = [&expected](const std::string& line) {
        for (std::size_t at = 0; at < line.size(); at += 80) {
            std::string row = line.substr(at, 80);
            expected.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        }
    };
    add_wrapped(classes);
    expected.push_back("Évfolyamok száma:50");
    add_wrapped(grades);
    expected.push_back("Nyomjon egy gombot!");
    ASSERT_EQ(expected.size(), 12u);  // 21 rows with the opening ones: no scrolling on 25 rows
    EXPECT_EQ(Rows(end.rows.begin(), end.rows.begin() + 21), screen_rows(class_tally, expected));
    EXPECT_EQ(end.status, ExitStatus::exited(0));
}

// Every entry ends with ", ", the last one too: an entry that fills the row to its last column
// with that blank wraps, so the line end leaves an empty row.
TEST(TallyScreen, ResultLineAsWideAsTheScreenLeavesAnEmptyRow) {
    const std::string town(76, 't');
    Finished end = run_on(town_tally, pair_file({"A", town}));
    EXPECT_EQ(Rows(end.rows.begin(), end.rows.begin() + 15),
              screen_rows(town_tally,
                          {"Városok száma:1", town + ":1,", "", "Megyék száma:1", "A:1,", "Nyomjon egy gombot!"}));
    EXPECT_EQ(end.status, ExitStatus::exited(0));
}

// A window wider than the largest screen (1000 columns) is a window of its own size: a result
// line of 1200 cells wraps where the screen wraps it, after 1000, not at the window's edge.
TEST(TallyScreen, AWindowWiderThanTheLargestScreenShowsItsRows) {
    std::vector<std::string> lines;
    std::string towns;
    for (int k = 10; k < 60; ++k) {
        const std::string town = "town " + std::to_string(k) + std::string(13, 'x');
        lines.insert(lines.end(), {"A", town});
        towns += town + ":1, ";
    }
    ASSERT_EQ(towns.size(), 1200u);
    const Finished end = run_on(town_tally, pair_file(lines), {.rows = 30, .columns = 1001});
    EXPECT_EQ(Rows(end.rows.begin(), end.rows.begin() + 15),
              screen_rows(town_tally, {"Városok száma:50", towns.substr(0, 1000), e2e::shown(towns.substr(1000)),
                                       "Megyék száma:1", "A:50,", "Nyomjon egy gombot!"}));
    EXPECT_EQ(end.status, ExitStatus::exited(0));
}

TEST(TallyScreen, MoreThanFiftyPairsAreRefused) {
    std::vector<std::string> lines;
    for (int k = 1; k <= 51; ++k) lines.insert(lines.end(), {std::to_string(k), "a"});
    struct Case {
        const TallyProgram* program;
        const char* message;
    };
    for (const Case& c : {Case{&class_tally, "A ZH2B.TXT állomány legfeljebb 50 párt tartalmazhat!"},
                          Case{&town_tally, "A ZH2A.TXT állomány legfeljebb 50 párt tartalmazhat!"}}) {
        SCOPED_TRACE(c.program->name);
        Finished end = run_on(*c.program, pair_file(lines));
        EXPECT_EQ(Rows(end.rows.begin(), end.rows.begin() + 11),
                  screen_rows(*c.program, {c.message, "Nyomjon egy gombot!"}));
        expect_blank_from(end.rows, 11);
        EXPECT_EQ(end.status, ExitStatus::exited(1));
    }
}

TEST(TallyScreen, MissingFileStopsWithRuntimeError2) {
    for (const TallyProgram* program : {&class_tally, &town_tally}) {
        SCOPED_TRACE(program->name);
        TempDir dir;
        TerminalSession run({e2e::program_path(program->name), {}, dir.path()}, {.stdout_file = "stdout.txt"});
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(2));
        Rows rows = run.screen().all_rows();
        EXPECT_EQ(Rows(rows.begin(), rows.begin() + 9), program->opening_rows);
        expect_blank_from(rows, 9);
        EXPECT_EQ(run.screen().cursor(), (Cursor{9, 0}));
        const std::string failure = dir.read_file("stdout.txt");
        EXPECT_NE(e2e::failure_line_offset(failure, "002"), "") << failure;
    }
}

// Opens the FIFO for writing once a reader has it open: -1 when none comes within the time.
int open_fifo_writer(const std::filesystem::path& fifo) {
    const auto deadline = std::chrono::steady_clock::now() + e2e::default_timeout;
    for (;;) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void write_and_close(int fd, const std::string& bytes) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
    close(fd);
}

// A FIFO as the pair file: what its first writer sent before closing is the whole file. Held
// right where it has found the end, the program meets a second writer that opens the FIFO
// and sends more pairs; none of them is read, wherever in a pair the end came.
TEST(TallyScreen, AFifosEndEndsTheDataWhateverASecondWriterSends) {
    struct FifoCase {
        const char* name;
        std::string first_writer;
        Rows result_rows;
    };
    const Rows two_towns = {"Városok száma:2", "x:1, y:1,", "Megyék száma:1", "A:2,"};
    const FifoCase cases[] = {
        {"whole pairs", pair_file({"A", "x", "A", "y"}), two_towns},
        {"odd number of lines", pair_file({"A", "x", "A"}), {"Városok száma:2", "x:1, :1,", "Megyék száma:1", "A:2,"}},
        {"last line without a line end", pair_file({"A", "x", "A"}) + "y", two_towns},
    };
    const std::string second_writer = pair_file({"B", "z", "B", "z"});
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::filesystem::path fifo = dir.path() / town_tally.file_name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        TerminalSession run({e2e::program_path(town_tally.name), {}, dir.path()});
        const int first = open_fifo_writer(fifo);
        ASSERT_GE(first, 0) << std::strerror(errno);
        {
            e2e::EndOfFileHold hold(run.pid());
            write_and_close(first, c.first_writer);
            ASSERT_TRUE(hold.run_to_end_of(fifo));
            const int second = open_fifo_writer(fifo);
            ASSERT_GE(second, 0) << std::strerror(errno);
            write_and_close(second, second_writer);
        }
        ASSERT_TRUE(run.wait_for_text("Nyomjon egy gombot!"));
        Rows rows = run.screen().all_rows();
        Rows expected = c.result_rows;
        expected.push_back("Nyomjon egy gombot!");
        EXPECT_EQ(Rows(rows.begin() + 9, rows.begin() + 14), expected);
        run.type("x");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    }
}

// The sample files shipped with the programs give a real result.
TEST(TallyScreen, SampleFiles) {
    const std::filesystem::path examples = std::filesystem::path(__FILE__).parent_path() / "../../examples";
    auto sample = [&examples](const char* name) {
        std::ifstream in(examples / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    Finished town = run_on(town_tally, sample("zh2a.txt"));
    EXPECT_EQ(
        Rows(town.rows.begin() + 9, town.rows.begin() + 14),
        (Rows{"Városok száma:6", "Győr:2, Sopron:1, Pécs:2, Székesfehérvár:2, Dunaújváros:1, Debrecen:2,",
              "Megyék száma:4", "Győr-Moson-Sopron:3, Baranya:2, Fejér:3, Hajdú-Bihar:2,", "Nyomjon egy gombot!"}));
    Finished classes = run_on(class_tally, sample("zh2b.txt"));
    EXPECT_EQ(Rows(classes.rows.begin() + 9, classes.rows.begin() + 14),
              (Rows{"Osztályok száma:6", "9a:2, 9b:1, 10a:2, 10c:1, 11b:2, 12a:1,", "Évfolyamok száma:4",
                    "9:3, 10:3, 11:2, 12:1,", "Nyomjon egy gombot!"}));
}

}  // namespace
