// The programs in a real terminal multiplexer (tmux): text copied out of the window keeps its
// shape, a result line that wraps at the last column copying as one line.
#include <gtest/gtest.h>

#include <string>

#include "program_texts.hpp"
#include "tally_sample.hpp"
#include "temp_dir.hpp"
#include "tmux_server.hpp"

namespace e2e {
namespace {

using test_support::TempDir;

TEST(TmuxCopy, AWrappedResultLineCopiesAsOneLine) {
    TempDir dir;
    const WrappingTally sample = wrapping_tally();
    dir.write_file("zh2b.txt", sample.pairs);
    TmuxServer tmux(dir);
    const DetachedResult started =
        tmux.run({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir.path().string(), program_path("class_tally")});
    ASSERT_EQ(started.status, ExitStatus::exited(0)) << started.standard_error;
    ASSERT_TRUE(tmux.wait_for_copied(
        [](const std::string& copied) { return has_line(copied, texts::tally_closing_line); }, "closing line"));
    const std::string copied = tmux.copied_text();
    ASSERT_GT(sample.class_line.size(), 160u);
    EXPECT_TRUE(has_line(copied, sample.class_line)) << copied;
    EXPECT_TRUE(has_line(copied, "Osztályok száma:50")) << copied;
    tmux.run({"send-keys", "q"});
}

}  // namespace
}  // namespace e2e
