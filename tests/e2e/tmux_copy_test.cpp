// The programs in a real terminal multiplexer (tmux): text copied out of the window keeps its
// shape, a result line that wraps at the last column copying as one line.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "detached_run.hpp"
#include "program_texts.hpp"
#include "tally_sample.hpp"
#include "temp_dir.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

// A tmux server of its own (its socket in a scratch directory, no configuration file), ended
// with everything in it when the object goes.
class TmuxServer {
public:
    explicit TmuxServer(const TempDir& dir) : socket_((dir.path() / "tmux.socket").string()) {}
    ~TmuxServer() { run({"kill-server"}); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    DetachedResult run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all = {"-u", "-f", "/dev/null", "-S", socket_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run_without_terminal({ZH_TMUX_PROGRAM, all, {}});
    }
    // The pane's scrollback and screen, wrapped rows joined (capture-pane -p -S - -J).
    std::string copied_text() const { return run({"capture-pane", "-p", "-S", "-", "-J"}).standard_output; }

private:
    std::string socket_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    return lines;
}

bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& copied : lines_of(text))
        if (copied == line) return true;
    return false;
}

TEST(TmuxCopy, AWrappedResultLineCopiesAsOneLine) {
    TempDir dir;
    const WrappingTally sample = wrapping_tally();
    dir.write_file("zh2b.txt", sample.pairs);
    TmuxServer tmux(dir);
    const DetachedResult started =
        tmux.run({"new-session", "-d", "-x", "80", "-y", "25", "-c", dir.path().string(), program_path("class_tally")});
    ASSERT_EQ(started.status, ExitStatus::exited(0)) << started.standard_error;
    std::string copied;
    for (auto deadline = std::chrono::steady_clock::now() + default_timeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        copied = tmux.copied_text();
        if (has_line(copied, texts::tally_closing_line)) break;
    }
    ASSERT_TRUE(has_line(copied, texts::tally_closing_line)) << copied;
    ASSERT_GT(sample.class_line.size(), 160u);
    EXPECT_TRUE(has_line(copied, sample.class_line)) << copied;
    EXPECT_TRUE(has_line(copied, "Osztályok száma:50")) << copied;
    tmux.run({"send-keys", "q"});
}

}  // namespace
}  // namespace e2e
