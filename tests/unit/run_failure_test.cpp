// run_failure_line: the "Runtime error" line for an error number and a location; and the end
// steps of a run, each in a child process: exit status, standard output and the screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "run/run_failure.hpp"
#include "run/run_frame.hpp"
#include "scripted_terminal.hpp"

namespace {

TEST(RunFailureLine, NumberAsThreeDigitsAndLocationAsUpperCaseHex) {
    const struct {
        std::uint16_t number;
        console_io::FailureLocation location;
        const char* line;
    } cases[] = {
        {2, {0x0000, 0x001F}, "Runtime error 002 at 0000:001F.\r\n"},
        {106, {0x0000, 0x0ABC}, "Runtime error 106 at 0000:0ABC.\r\n"},
        {150, {0x0000, 0x0000}, "Runtime error 150 at 0000:0000.\r\n"},
        {101, {0x1234, 0xBEEF}, "Runtime error 101 at 1234:BEEF.\r\n"},
        {255, {0xFFFF, 0xFFFF}, "Runtime error 255 at FFFF:FFFF.\r\n"},
        {256 + 2, {0x0000, 0x0001}, "Runtime error 002 at 0000:0001.\r\n"},
        {0xFF00 + 99, {0x0000, 0x000A}, "Runtime error 099 at 0000:000A.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(console_io::run_failure_line(c.number, c.location), c.line);
    }
}

std::string read_all(int fd) {
    std::string bytes;
    char buffer[512];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
    return bytes;
}

// What a child process that ran the end steps left behind.
struct Ending {
    int status = -1;
    std::string standard_output;
    std::string terminal_output;  // every byte the console sent to the terminal
};

// The terminal of the child, and where its bytes go when the child exits.
const console_io::testing::ScriptedTerminal* child_terminal = nullptr;
int child_terminal_pipe = -1;

void send_terminal_output() {
    const std::string& bytes = child_terminal->output();
    [[maybe_unused]] auto written = ::write(child_terminal_pipe, bytes.data(), bytes.size());
}

class RunEnd : public console_io::testing::ScriptedConsole {
protected:
    // Runs `end`, which does not return, in a child process with standard output on a pipe.
    Ending end_in_child(const std::function<void()>& end) {
        int output_pipe[2];
        int terminal_pipe[2];
        EXPECT_EQ(::pipe(output_pipe), 0);
        EXPECT_EQ(::pipe(terminal_pipe), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(output_pipe[0]);
            ::close(terminal_pipe[0]);
            ::dup2(output_pipe[1], STDOUT_FILENO);
            child_terminal = &terminal;
            child_terminal_pipe = terminal_pipe[1];
            std::atexit(send_terminal_output);
            end();
            ::_exit(127);
        }
        ::close(output_pipe[1]);
        ::close(terminal_pipe[1]);
        Ending ending;
        ending.standard_output = read_all(output_pipe[0]);
        ending.terminal_output = read_all(terminal_pipe[0]);
        int wait_status = 0;
        EXPECT_EQ(::waitpid(child, &wait_status, 0), child);
        if (WIFEXITED(wait_status)) ending.status = WEXITSTATUS(wait_status);
        return ending;
    }
};

// The end closes console_out, which shows what is still buffered and then acts on a pending
// break: "^C", status 255, and no "Runtime error" line even when the end was a RunFailure's.
TEST_F(RunEnd, ABreakFoundWhileTheConsoleClosesEndsWith255AndNoRuntimeErrorLine) {
    const struct {
        const char* name;
        bool break_pending;
        std::function<void()> end;
        int status;
        std::string standard_output;
    } cases[] = {
        {"normal end", false, [] { console_io::end_program(0); }, 0, ""},
        {"normal end, break pending", true, [] { console_io::end_program(0); }, 255, ""},
        {"RunFailure", false,
         [] {
             console_io::stop_with_failure(106, {0, 0x2A});
         },
         106, "Runtime error 106 at 0000:002A.\r\n"},
        {"RunFailure, break pending", true,
         [] {
             console_io::stop_with_failure(106, {0, 0x2A});
         },
         255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = end_in_child([&] {
            console_io::write_text(console_io::console_out, console_io::cp852("12"));
            console_io::detail::break_pending = c.break_pending ? 1 : 0;
            c.end();
        });
        EXPECT_EQ(ending.status, c.status);
        EXPECT_EQ(ending.standard_output, c.standard_output);
        const bool break_shown = ending.terminal_output.find("12^C") != std::string::npos;
        EXPECT_EQ(break_shown, c.break_pending) << ending.terminal_output;
        EXPECT_NE(ending.terminal_output.find("12"), std::string::npos) << ending.terminal_output;
    }
}

// A run marked as ending ends at the next check as the mark says, after showing what
// console_out holds, whatever error number is pending: 255 and no "Runtime error" line, with
// "^C" for a break.
TEST_F(RunEnd, TheNextCheckEndsARunMarkedAsEndingAsTheMarkSays) {
    using console_io::detail::RunEndMark;
    const struct {
        const char* name;
        RunEndMark mark;
        std::uint16_t error;
        int status;
        std::string standard_output;
        bool break_shown;
    } cases[] = {
        {"an error alone", RunEndMark::none, 101, 101, "Runtime error 101 at 0000:", false},
        {"a break", RunEndMark::break_key, 0, 255, "", true},
        {"a break and an error", RunEndMark::break_key, 101, 255, "", true},
        {"a stop request", RunEndMark::stop_request, 0, 255, "", false},
        {"a stop request and an error", RunEndMark::stop_request, 101, 255, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ending ending = end_in_child([&] {
            console_io::write_text(console_io::console_out, console_io::cp852("12"));
            console_io::pending_io_error = c.error;
            console_io::detail::run_end_mark = c.mark;
            if (c.mark == RunEndMark::break_key) console_io::detail::break_pending = 1;
            console_io::check_io();
        });
        EXPECT_EQ(ending.status, c.status);
        // The location's second number is the check's line.
        EXPECT_EQ(ending.standard_output.substr(0, c.standard_output.size()), c.standard_output);
        EXPECT_EQ(ending.standard_output.empty(), c.standard_output.empty());
        EXPECT_NE(ending.terminal_output.find(c.break_shown ? "12^C" : "12"), std::string::npos)
            << ending.terminal_output;
        EXPECT_EQ(ending.terminal_output.find("^C") != std::string::npos, c.break_shown);
    }
}

}  // namespace
