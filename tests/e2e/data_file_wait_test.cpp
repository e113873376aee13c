// class_tally with its data file on a FIFO whose writer comes late: what the program wrote
// before it opens the file is on the screen while the open waits, and once the writer comes
// the run goes on and ends as usual.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exit_status.hpp"
#include "process_watch.hpp"
#include "program_call.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

// Opens the FIFO for writing once its reader waits in its open; -1 when none comes in time.
int open_writer(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + default_timeout;
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return fd;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(DataFileWait, TheOpeningLinesShowWhileTheOpenWaitsForTheWriter) {
    TempDir dir;
    const std::string fifo = (dir.path() / "zh2b.txt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    TerminalSession run({program_path("class_tally"), {}, dir.path()});
    const std::vector<std::string>& opening = texts::class_tally_opening_rows;
    // No writer yet: the program can show these rows only if it sent them before the open.
    ASSERT_TRUE(run.wait_for(
        [&](const VirtualScreen& screen) {
            return top_rows(screen, opening.size()) == opening &&
                   screen.cursor() == Cursor{static_cast<int>(opening.size()), 0};
        },
        "the banner and the file's layout"));
    // The rows came before the open, which then holds the program (it may still be on its way
    // there from the update when they show).
    EXPECT_TRUE(settles_in_state(run.pid(), 'S', 200ms)) << "state " << process_state(run.pid());

    const int writer = open_writer(fifo);
    ASSERT_GE(writer, 0) << "no reader opened the FIFO";
    const std::string pairs = "9\r\na\r\n9\r\nb\r\n10\r\na\r\n";
    ASSERT_EQ(write(writer, pairs.data(), pairs.size()), static_cast<ssize_t>(pairs.size()));
    close(writer);
    ASSERT_TRUE(run.wait_for_text(texts::tally_closing_line));
    std::vector<std::string> expected = opening;
    for (const char* row : {"Osztályok száma:3", "9a:1, 9b:1, 10a:1,", "Évfolyamok száma:2", "9:2, 10:1,"})
        expected.push_back(row);
    expected.push_back(texts::tally_closing_line);
    EXPECT_EQ(top_rows(run.screen(), expected.size()), expected);
    run.type("x");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
