/*
 * Reads /proc afresh at each poll and builds its waits on one loop, holds_within(), which tries a
 * condition about every 10 ms until it holds or the time is up. The state waits go through
 * process_state(), which like child_of() takes its fields from stat_after_name(). A process that
 * is gone is no error here: its file does not open, the text stays empty, and callers get '?', 0
 * or no match.
 */
#include "process_watch.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The fields of /proc/<pid>/stat after the command name: state, parent, ...
std::string stat_after_name(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may itself hold blanks or ')', so the last ')' ends it:
    // "42 (a) b) S 1" gives "S 1".
    const std::size_t after_name = line.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= line.size() ? "" : line.substr(after_name + 2);
}

// The condition is tried before the clock is read, so it runs at least once even with a timeout of
// 0, and once more after the last sleep.
template <typename Condition>
bool holds_within(std::chrono::milliseconds timeout, Condition condition) {
    for (auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(10ms)) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace

std::uint64_t bytes_read_by(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string field;
    std::uint64_t value = 0;
    while (io >> field >> value)
        if (field == "rchar:") return value;
    return 0;
}

char process_state(pid_t pid) {
    const std::string fields = stat_after_name(pid);
    return fields.empty() ? '?' : fields[0];
}

bool becomes_state(pid_t pid, char state, std::chrono::milliseconds timeout) {
    return holds_within(timeout, [&] { return process_state(pid) == state; });
}

bool settles_in_state(pid_t pid, char state, std::chrono::milliseconds hold, std::chrono::milliseconds timeout) {
    // Start of the current unbroken stretch in the state. Another state clears it, so the hold is
    // counted from the beginning again; a change that comes and goes between two polls is not
    // seen.
    std::optional<Clock::time_point> since;
    return holds_within(timeout, [&] {
        if (process_state(pid) != state) {
            since.reset();
            return false;
        }
        if (!since) since = Clock::now();
        return Clock::now() - *since >= hold;
    });
}

bool ends_within(pid_t pid, std::chrono::milliseconds timeout) {
    return holds_within(timeout, [&] {
        const char state = process_state(pid);
        return state == '?' || state == 'Z';
    });
}

pid_t child_of(pid_t parent, std::chrono::milliseconds timeout) {
    pid_t found = -1;
    holds_within(timeout, [&] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Passes over entries such as /proc/self, so that std::stoi() below gets digits only.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::istringstream fields(stat_after_name(std::stoi(name)));
            char state = 0;
            pid_t ppid = 0;
            // A process that ended after the directory was listed gives empty fields; the
            // extraction then fails and the search goes on.
            if (fields >> state >> ppid && ppid == parent) {
                found = std::stoi(name);
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace e2e
