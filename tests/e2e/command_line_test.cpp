// The command line: a sole --help or --version is answered on standard output before the
// terminal is opened, touching neither the terminal nor any file; every other command line
// is ignored and the program runs as without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "detached_run.hpp"
#include "program_texts.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

struct ProgramFiles {
    std::string program;
    std::string file;  // its data or result file, named in its usage text
};

const std::vector<ProgramFiles> programs = {
    {"class_tally", "zh2b.txt"},  {"town_tally", "zh2a.txt"},        {"power_product", ""},
    {"compositions", "zh4a.txt"}, {"weak_compositions", "zh4b.txt"},
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

// Runs the program with the one argument in a terminal, in a folder that holds a file of
// each program's name with other contents; returns what reached the terminal, after checking
// the status, the terminal's settings and that the folder is as it was.
std::string answer_in_terminal(const std::string& program, const std::string& argument) {
    TempDir dir;
    std::vector<std::string> before;
    for (const ProgramFiles& other : programs) {
        if (other.file.empty()) continue;
        dir.write_file(other.file, "left alone\r\n");
        before.push_back(other.file);
    }
    TerminalSession run({program_path(program), {argument}, dir.path()}, {.record_output = true});
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    std::vector<std::string> after = files_in(dir.path());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    for (const std::string& name : before) EXPECT_EQ(dir.read_file(name), "left alone\r\n") << name;
    return run.output();
}

TEST(CommandLine, HelpIsAShortUsageTextOnStandardOutput) {
    for (const ProgramFiles& entry : programs) {
        SCOPED_TRACE(entry.program);
        std::string output = answer_in_terminal(entry.program, "--help");
        // The terminal's own line discipline turns each line end into CR LF; nothing else,
        // no escape sequence, reaches it.
        EXPECT_EQ(output.find('\x1b'), std::string::npos);
        std::vector<std::string> lines = lines_of(output);
        ASSERT_EQ(lines.size(), 5u) << output;
        EXPECT_EQ(lines[0], "Usage: " + entry.program + " [--help | --version]\r");
        EXPECT_TRUE(lines[2].starts_with("Files: ")) << lines[2];
        if (!entry.file.empty()) {
            EXPECT_NE(lines[2].find(entry.file), std::string::npos) << lines[2];
        }
        EXPECT_TRUE(lines[3].starts_with("Keys: ")) << lines[3];
        EXPECT_EQ(lines[4], "See man " + entry.program + ".\r");
        for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(CommandLine, VersionIsTheNameAndTheVersion) {
    for (const ProgramFiles& entry : programs) {
        SCOPED_TRACE(entry.program);
        EXPECT_EQ(answer_in_terminal(entry.program, "--version"),
                  entry.program + " (zh2005) " ZH_PROJECT_VERSION "\r\n");
    }
}

TEST(CommandLine, AnswersWithoutATerminalAndFailsWhenTheAnswerCannotBeWritten) {
    for (const std::string argument : {"--help", "--version"}) {
        SCOPED_TRACE(argument);
        DetachedResult answered = run_without_terminal({program_path("compositions"), {argument}, {}});
        EXPECT_EQ(answered.status, ExitStatus::exited(0));
        EXPECT_FALSE(answered.standard_output.empty());
        EXPECT_EQ(answered.standard_error, "");

        TempDir dir;
        DetachedResult full = run_without_terminal(
            {"/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", program_path("compositions"), argument}, dir.path()});
        EXPECT_EQ(full.status, ExitStatus::exited(1));
        EXPECT_TRUE(files_in(dir.path()).empty());

        // A pipe whose reader has gone (`compositions --help | true` once true has ended): the
        // write fails as well, and no SIGPIPE kills the program. The shell opens a FIFO for
        // reading and writing, opens it again for writing, and closes the first.
        const std::string into_a_closed_pipe =
            "mkfifo pipe && exec 3<>pipe 4>pipe 3<&- && rm pipe && exec \"$0\" \"$1\" >&4 4>&-";
        DetachedResult closed_pipe = run_without_terminal(
            {"/bin/sh", {"-c", into_a_closed_pipe, program_path("compositions"), argument}, dir.path()});
        EXPECT_EQ(closed_pipe.status, ExitStatus::exited(1));
        EXPECT_EQ(closed_pipe.standard_error, "");
        EXPECT_TRUE(files_in(dir.path()).empty());
    }
}

TEST(CommandLine, AnyOtherCommandLineIsIgnored) {
    const std::vector<std::vector<std::string>> command_lines = {
        {"--help", "--version"}, {"--version", "x"}, {"-h"}, {"--HELP"}, {"--help="}, {"help"}, {""},
    };
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        TempDir dir;
        TerminalSession run({program_path("power_product"), arguments, dir.path()});
        ASSERT_TRUE(wait_for_prompt(run, 0, texts::prompt_a));
        run.type("\x03");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

}  // namespace
}  // namespace e2e
