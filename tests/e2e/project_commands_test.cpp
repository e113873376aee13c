// The project's own commands: each answers --help with its usage on standard output, in lines
// that fit an 80-column terminal, and does nothing else; an argument it does not take is
// refused with the usage on standard error and status 2, before anything is installed or
// built.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "detached_run.hpp"
#include "temp_dir.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

struct Command {
    std::string name;     // its path in the checkout, as the usage names it
    std::string refused;  // an argument it does not take
};

const std::vector<Command> commands = {
    {"tests/run", "--all"},    {"tools/run", "no_such_program"}, {"tools/package", "build"},
    {"tools/format", "--fix"}, {"bench/run", "build"},           {"fuzz/run", "0"},
};

DetachedResult run_in_empty_folder(const Command& command, const std::string& argument) {
    TempDir dir;
    DetachedResult result =
        run_without_terminal({(fs::path(ZH_SOURCE_DIR) / command.name).string(), {argument}, dir.path()});
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the command wrote into its current folder";
    return result;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ProjectCommands, HelpPrintsTheUsageOnStandardOutputAndNothingElse) {
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        const DetachedResult help = run_in_empty_folder(command, "--help");
        EXPECT_EQ(help.status, ExitStatus::exited(0));
        EXPECT_EQ(help.standard_error, "");
        const std::vector<std::string> lines = lines_of(help.standard_output);
        ASSERT_GE(lines.size(), 2u) << help.standard_output;
        EXPECT_TRUE(lines[0].starts_with("usage: " + command.name)) << lines[0];
        for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(ProjectCommands, AnArgumentNotTakenIsRefusedWithTheUsage) {
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        const DetachedResult refused = run_in_empty_folder(command, command.refused);
        EXPECT_EQ(refused.status, ExitStatus::exited(2));
        EXPECT_EQ(refused.standard_output, "");
        EXPECT_TRUE(refused.standard_error.starts_with("usage: " + command.name)) << refused.standard_error;
    }
}

}  // namespace
}  // namespace e2e
