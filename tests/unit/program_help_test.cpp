// The answers to a sole --help or --version, written piece by piece through a buffer of fixed
// size: whole and in order, however long the program's texts, each in a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "run/program_help.hpp"

namespace {

struct Answer {
    int status = -1;
    std::string standard_output;
};

Answer answer_in_child(const char* argument, const console_io::ProgramHelp& help) {
    int output_pipe[2];
    EXPECT_EQ(::pipe(output_pipe), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(output_pipe[0]);
        ::dup2(output_pipe[1], STDOUT_FILENO);
        const char* const argv[] = {help.name.data(), argument, nullptr};
        console_io::detail::answer_help_or_version(2, argv, help);
        ::_exit(127);
    }
    ::close(output_pipe[1]);
    Answer answer;
    char buffer[512];
    for (ssize_t count; (count = ::read(output_pipe[0], buffer, sizeof buffer)) > 0;)
        answer.standard_output.append(buffer, static_cast<std::size_t>(count));
    ::close(output_pipe[0]);
    int wait_status = 0;
    EXPECT_EQ(::waitpid(child, &wait_status, 0), child);
    if (WIFEXITED(wait_status)) answer.status = WEXITSTATUS(wait_status);
    return answer;
}

TEST(ProgramHelp, AnswersAreWholeAndInOrderWhateverTheirLength) {
    // Longer than the buffer, and ending a byte past a multiple of its likely sizes.
    std::string long_summary;
    for (int k = 0; long_summary.size() < 5000; ++k) long_summary += "summary " + std::to_string(k) + "; ";
    long_summary += "end";
    const struct {
        const char* name;
        std::string summary;
    } cases[] = {{"short", "Adds two numbers."}, {"long", long_summary}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const console_io::ProgramHelp help{"sample", c.summary, "data.txt", "any key ends it."};
        const Answer usage = answer_in_child("--help", help);
        EXPECT_EQ(usage.status, 0);
        EXPECT_EQ(usage.standard_output, "Usage: sample [--help | --version]\n" + c.summary +
                                             "\nFiles: data.txt\nKeys: any key ends it.\nSee man sample.\n");
        const Answer version = answer_in_child("--version", help);
        EXPECT_EQ(version.status, 0);
        // The package's name and version follow the program's name, on one line.
        EXPECT_TRUE(version.standard_output.starts_with("sample (")) << version.standard_output;
        EXPECT_EQ(version.standard_output.find('\n'), version.standard_output.size() - 1) << version.standard_output;
    }
}

}  // namespace
