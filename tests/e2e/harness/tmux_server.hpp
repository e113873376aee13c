// A tmux server of its own, to run the programs in a real terminal multiplexer: its socket and
// its configuration file (a history long enough for the listings) in a scratch directory. The
// server ends, with everything in it, when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "detached_run.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {

class TmuxServer {
public:
    explicit TmuxServer(const test_support::TempDir& dir);
    ~TmuxServer();
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    // Runs a tmux command on this server.
    DetachedResult run(const std::vector<std::string>& arguments) const;
    // The pane's scrollback and screen, wrapped rows joined (capture-pane -p -S - -J).
    std::string copied_text() const;
    // Looks at the copied text until `ready` holds for it. Fails with the text in the message
    // when the time runs out.
    testing::AssertionResult wait_for_copied(const std::function<bool(const std::string&)>& ready,
                                             std::string_view what,
                                             std::chrono::milliseconds timeout = default_timeout) const;

private:
    std::string socket_;
    std::string configuration_;
};

// The lines of a copied text, trailing blanks removed.
std::vector<std::string> lines_of(const std::string& text);

// Whether the text holds the line, whole.
bool has_line(const std::string& text, const std::string& line);

}  // namespace e2e
