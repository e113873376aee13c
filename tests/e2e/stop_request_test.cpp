// Stop requests and the break key act at once wherever the program waits or loops on a file:
// a data file without end, a FIFO whose other end is idle, a FIFO's blocked open. A signal
// that asks for nothing (a resize, a continue) never turns the wait into an error.
#include "process_watch.hpp"
#include "program_texts.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;
using texts::prompt_n;

// Far more than the 0.1 s a stop takes, far less than the never of a loop that does not look.
constexpr auto at_once = 3s;

// The three ways to ask a program to stop, and what each shows.
struct StopCase {
    int signal;
    bool shows_break;  // the break key ends with "^C"
};
const StopCase stop_cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};

// Sends the stop and requires the end with 255 at once, nothing on standard output, "^C" only
// for the break, and the terminal settings back.
void expect_stopped_at_once(TerminalSession& run, const TempDir& dir, const StopCase& stop) {
    run.send_signal(stop.signal);
    EXPECT_EQ(run.wait_exit(at_once), ExitStatus::exited(255));
    EXPECT_EQ(dir.read_file("stdout.txt"), "");
    EXPECT_EQ(run.screen().contains("^C"), stop.shows_break) << run.screen().dump();
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

int open_or_fail(const std::filesystem::path& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    return fd;
}

void make_fifo(const TempDir& dir, const char* name) {
    ASSERT_EQ(mkfifo((dir.path() / name).c_str(), 0600), 0) << std::strerror(errno);
}

// zh2b.txt is /dev/zero: one line without end, which skip_line reads block after block.
TEST(StopRequest, ActsInsideTheByteLoopsOfADataFileWithoutEnd) {
    for (const StopCase& stop : stop_cases) {
        SCOPED_TRACE(strsignal(stop.signal));
        TempDir dir;
        std::filesystem::create_symlink("/dev/zero", dir.path() / "zh2b.txt");
        TerminalSession run({program_path("class_tally"), {}, dir.path()}, {.stdout_file = "stdout.txt"});
        // The banner may still wait in the model: the loop is no wait for a key.
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(process_state(run.pid()), 'R');
        expect_stopped_at_once(run, dir, stop);
    }
}

// The terminal window closed while the program reads that endless line: no orphan left
// running, the program ends at once with 255.
TEST(StopRequest, AClosedTerminalEndsTheByteLoopsOfADataFileWithoutEnd) {
    TempDir dir;
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zh2b.txt");
    TerminalSession run({program_path("class_tally"), {}, dir.path()}, {.stdout_file = "stdout.txt"});
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(process_state(run.pid()), 'R');
    run.close_terminal();
    EXPECT_TRUE(ends_within(run.pid(), at_once));
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
    EXPECT_EQ(dir.read_file("stdout.txt"), "");
}

// zh2a.txt is a FIFO whose writer never writes: the block read waits.
TEST(StopRequest, ActsInABlockedReadOfAFifo) {
    for (const StopCase& stop : stop_cases) {
        SCOPED_TRACE(strsignal(stop.signal));
        TempDir dir;
        make_fifo(dir, "zh2a.txt");
        const int idle_writer = open_or_fail(dir.path() / "zh2a.txt", O_RDWR);
        TerminalSession run({program_path("town_tally"), {}, dir.path()}, {.stdout_file = "stdout.txt"});
        ASSERT_TRUE(becomes_state(run.pid(), 'S'));
        std::this_thread::sleep_for(200ms);
        expect_stopped_at_once(run, dir, stop);
        close(idle_writer);
    }
}

// zh4a.txt is a FIFO whose reader never reads: once the pipe is full, the block write waits.
TEST(StopRequest, ActsInABlockedWriteOfAFifo) {
    for (const StopCase& stop : stop_cases) {
        SCOPED_TRACE(strsignal(stop.signal));
        TempDir dir;
        make_fifo(dir, "zh4a.txt");
        const int idle_reader = open_or_fail(dir.path() / "zh4a.txt", O_RDWR);
        TerminalSession run({program_path("compositions"), {}, dir.path()}, {.stdout_file = "stdout.txt"});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_n));
        run.type("20\r");
        ASSERT_TRUE(run.wait_for(
            [&](const VirtualScreen&) {
                int queued = 0;
                return ioctl(idle_reader, FIONREAD, &queued) == 0 && queued > 65536 - 128;
            },
            "a full pipe"));
        ASSERT_TRUE(becomes_state(run.pid(), 'S'));
        expect_stopped_at_once(run, dir, stop);
        close(idle_reader);
    }
}

// A terminal that stops taking output (a stalled link) before the entry that starts a
// listing. The listing does not wait for the terminal, but before the closing wait the program
// waits until the terminal has taken everything. The stop ends that wait at once; what the
// terminal did not take is dropped.
TEST(StopRequest, ActsInABlockedWriteOfTheTerminal) {
    for (const StopCase& stop : stop_cases) {
        SCOPED_TRACE(strsignal(stop.signal));
        TempDir dir;
        TerminalSession run({program_path("compositions"), {}, dir.path()}, {.stdout_file = "stdout.txt"});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_n));
        run.stop_taking_output();
        run.type("20\r");
        // The first blocks in the result file: the entry is taken and the listing runs. Then
        // the program settles in a wait: the one for the terminal before the closing wait.
        ASSERT_TRUE(
            run.wait_for([&](const VirtualScreen&) { return std::filesystem::file_size(dir.path() / "zh4a.txt") > 0; },
                         "the listing in zh4a.txt"));
        ASSERT_TRUE(settles_in_state(run.pid(), 'S', 200ms, 100s)) << "state " << process_state(run.pid());
        run.send_signal(stop.signal);
        EXPECT_EQ(run.wait_exit(at_once), ExitStatus::exited(255));
        EXPECT_EQ(dir.read_file("stdout.txt"), "");
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

// A FIFO with no other end: open() waits. A stop request ends the wait with 255, not with
// run-time error 162.
TEST(StopRequest, ActsInABlockedOpenOfAFifo) {
    struct OpenCase {
        const char* program;
        const char* fifo;
    };
    const OpenCase cases[] = {{"town_tally", "zh2a.txt"}, {"compositions", "zh4a.txt"}};
    for (const OpenCase& c : cases)
        for (const StopCase& stop : stop_cases) {
            SCOPED_TRACE(std::string(c.program) + ", " + strsignal(stop.signal));
            TempDir dir;
            make_fifo(dir, c.fifo);
            TerminalSession run({program_path(c.program), {}, dir.path()}, {.stdout_file = "stdout.txt"});
            ASSERT_TRUE(becomes_state(run.pid(), 'S'));
            std::this_thread::sleep_for(200ms);
            expect_stopped_at_once(run, dir, stop);
        }
}

// A resize, a continue and a child's end while open() waits for the FIFO's writer: the open is
// simply made again, and the data that comes then is tallied.
TEST(StopRequest, SignalsThatAskForNothingLeaveABlockedOpenWaiting) {
    TempDir dir;
    make_fifo(dir, "zh2a.txt");
    TerminalSession run({program_path("town_tally"), {}, dir.path()}, {.stdout_file = "stdout.txt"});
    ASSERT_TRUE(becomes_state(run.pid(), 'S'));
    run.resize(30, 100);
    run.send_signal(SIGWINCH);
    run.send_signal(SIGCONT);
    run.send_signal(SIGCHLD);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(process_state(run.pid()), 'S');

    const int writer = open_or_fail(dir.path() / "zh2a.txt", O_WRONLY);
    const std::string pairs = "Vas\r\nSzombathely\r\nVas\r\nSzombathely\r\n";
    EXPECT_EQ(write(writer, pairs.data(), pairs.size()), static_cast<ssize_t>(pairs.size()));
    close(writer);
    ASSERT_TRUE(run.wait_for_text(texts::tally_closing_line));
    run.type("x");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(dir.read_file("stdout.txt"), "");
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// Started in a folder that has since been deleted, the result file's folder is missing: 3.
TEST(StopRequest, ADeletedCurrentFolderIsAMissingPath) {
    TempDir dir;
    const std::string script = "mkdir gone && cd gone && rmdir ../gone && exec " + program_path("compositions");
    TerminalSession run({"/bin/sh", {"-c", script}, dir.path()}, {.stdout_file = "stdout.txt"});
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(3));
    EXPECT_TRUE(dir.read_file("stdout.txt").starts_with("Runtime error 003 at 0000:")) << dir.read_file("stdout.txt");
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

}  // namespace
}  // namespace e2e
