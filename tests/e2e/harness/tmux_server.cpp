/*
 * Drives a tmux server of its own through separate tmux client runs, each naming the same socket
 * and configuration file. Waiting works by polling: the pane's text is captured anew until a
 * condition holds or time runs out.
 */
#include "tmux_server.hpp"

#include <sstream>
#include <thread>

namespace e2e {

TmuxServer::TmuxServer(const test_support::TempDir& dir)
    : socket_((dir.path() / "tmux.socket").string()), configuration_((dir.path() / "tmux.conf").string()) {
    dir.write_file("tmux.conf", "set -g history-limit 100000\n");
}

// A tmux server runs on after its clients exit, so it has to be ended explicitly.
TmuxServer::~TmuxServer() { run({"kill-server"}); }

DetachedResult TmuxServer::run(const std::vector<std::string>& arguments) const {
    // tmux takes these global options only before the command name, so the caller's arguments
    // follow them.
    std::vector<std::string> all = {"-u", "-f", configuration_, "-S", socket_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_without_terminal({ZH_TMUX_PROGRAM, all, {}});
}

// `-S -` starts at the beginning of the history; `-J` joins wrapped lines and keeps trailing
// spaces, which lines_of cuts off.
std::string TmuxServer::copied_text() const { return run({"capture-pane", "-p", "-S", "-", "-J"}).standard_output; }

testing::AssertionResult TmuxServer::wait_for_copied(const std::function<bool(const std::string&)>& ready,
                                                     std::string_view what, std::chrono::milliseconds timeout) const {
    using namespace std::chrono_literals;
    std::string copied;
    // The deadline is checked after the look, so even a zero timeout looks once.
    for (auto deadline = std::chrono::steady_clock::now() + timeout;; std::this_thread::sleep_for(20ms)) {
        copied = copied_text();
        if (ready(copied)) return testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return testing::AssertionFailure() << "no " << what << " within " << timeout.count() << " ms; the pane holds:\n"
                                       << copied;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // For an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, leaving an empty
    // line.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    return lines;
}

bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& copied : lines_of(text))
        if (copied == line) return true;
    return false;
}

}  // namespace e2e
