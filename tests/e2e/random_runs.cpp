// random_runs: many short runs of every program in a pseudo-terminal, each with random keys
// (some typed while the program still starts), random signals (resize, suspend, continue, stop
// requests, the break key) once the program has taken its terminal over, a random window size
// and random data or result files (missing, a FIFO nobody opens), ended by a stop request at a
// random time. Every run must end without hanging and without a crash, with the terminal
// settings from before it started. Prints the figures per program; each program has its own
// random sequence, so one program can be run alone with the same runs.
//
// Usage: random_runs [runs per program, default 20] [seed, default 1] [folder of the programs]
//        [program names...]
#include "process_watch.hpp"
#include "program_call.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test_support::TempDir;

struct Options {
    int runs = 20;
    unsigned seed = 1;
    std::string bin_dir = ZH_BIN_DIR;
    std::vector<std::string> programs = {"power_product", "class_tally", "town_tally", "compositions",
                                         "weak_compositions"};
};
Options options;

struct Figures {
    int runs = 0;
    int hangs = 0;
    int crashes = 0;
    int settings_left_changed = 0;
    std::map<int, int> exit_codes;
    std::map<std::string, int> events;
    double longest_stop_ms = 0;
    double total_stop_ms = 0;
    int stops_timed = 0;
    double total_run_ms = 0;
};

class RandomRun {
public:
    RandomRun(const std::string& program, std::mt19937& random) : program_(program), random_(random) {}

    void run(Figures& figures) {
        prepare_files(figures);
        const int rows = pick(3, 70);
        const int columns = pick(10, 250);
        const bool as_job = pick(0, 1) == 1;
        const auto started = Clock::now();
        TerminalSession session({options.bin_dir + "/" + program_, {}, dir_.path()},
                                {.rows = 25, .columns = 80, .stdout_file = "stdout.txt", .as_job = as_job});
        session.resize(rows, columns);
        // Keys typed while the program still starts go through the terminal's normal mode.
        if (pick(0, 3) == 0) {
            // Not Ctrl-C, Ctrl-Z or Ctrl-\: in that mode they are signals, to a program that
            // has no handlers yet.
            std::string keys = random_keys();
            std::erase_if(keys, [](char key) { return key == '\x03' || key == '\x1a' || key == '\x1c'; });
            session.type(keys);
            ++figures.events["keys before start-up"];
        }
        // Signals only once the program has taken the terminal over: before it has installed
        // its handlers, a signal's default action is no fault of the program's.
        const std::string settings_before = session.settings_at_start();
        (void)session.wait_for(
            [&](const VirtualScreen&) { return session.ended() || session.settings() != settings_before; },
            "the program's terminal mode");
        for (int steps = pick(0, 12); steps > 0; --steps) {
            pump_for(session, std::chrono::milliseconds(pick(0, 120)));
            random_event(session, figures);
        }
        pump_for(session, std::chrono::milliseconds(pick(0, 300)));
        // The stop at a random time; a suspended job is continued first, or it could not act.
        const int stops[] = {SIGTERM, SIGHUP, SIGINT};
        const int stop = stops[pick(0, 2)];
        session.send_signal(SIGCONT);
        const pid_t program = session.pid();
        const bool running_at_the_stop = !has_ended(program);
        const auto stop_sent = Clock::now();
        // The end is seen in /proc at once, not at the session's next look.
        Clock::time_point ended;
        std::thread watch([&] {
            while (!has_ended(program) && Clock::now() - stop_sent < 20s) std::this_thread::sleep_for(200us);
            ended = Clock::now();
        });
        session.send_signal(stop);
        const ExitStatus status = session.wait_exit();
        watch.join();
        if (running_at_the_stop) {
            const double stop_ms = std::chrono::duration<double, std::milli>(ended - stop_sent).count();
            figures.longest_stop_ms = std::max(figures.longest_stop_ms, stop_ms);
            figures.total_stop_ms += stop_ms;
            ++figures.stops_timed;
        }
        ++figures.runs;
        figures.total_run_ms += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (status.signal == SIGKILL) {
            ++figures.hangs;
        } else if (status.signal != 0) {
            ++figures.crashes;
            ADD_FAILURE() << program_ << " died of " << status << "\n" << session.screen().dump();
        } else {
            ++figures.exit_codes[status.code];
        }
        if (session.settings_at_exit() != session.settings_at_start()) {
            ++figures.settings_left_changed;
            ADD_FAILURE() << program_ << ": settings " << session.settings_at_exit() << " instead of "
                          << session.settings_at_start();
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    static bool has_ended(pid_t pid) {
        const char state = process_state(pid);
        return state == 'Z' || state == '?';
    }

    static void pump_for(TerminalSession& session, std::chrono::milliseconds time) {
        (void)session.wait_for([](const VirtualScreen&) { return false; }, "time to pass", time);
    }

    // A data file of random pairs (sometimes missing or a FIFO nobody writes), or a result
    // file that is a FIFO nobody reads.
    void prepare_files(Figures& figures) {
        const bool tally = program_.find("tally") != std::string::npos;
        const std::string name = program_ == "class_tally"    ? "zh2b.txt"
                                 : program_ == "town_tally"   ? "zh2a.txt"
                                 : program_ == "compositions" ? "zh4a.txt"
                                                              : "zh4b.txt";
        const int kind = pick(0, 9);
        if (kind == 0) {
            mkfifo((dir_.path() / name).c_str(), 0600);
            ++figures.events["FIFO file"];
        } else if (tally && kind == 1) {
            ++figures.events["missing data file"];
        } else if (tally) {
            std::string bytes;
            for (int line = pick(0, 120); line > 0; --line) {
                for (int n = pick(0, 30); n > 0; --n)
                    bytes += static_cast<char>(pick(0, 1) ? pick('a', 'c') : pick(32, 255));
                bytes += "\r\n";
            }
            dir_.write_file(name, bytes);
        }
    }

    std::string random_keys() {
        static const std::vector<std::string> pieces = {
            "0",  "1",    "2",    "3",      "5",        "7",      "9",     "12", "50", "\r",
            "\r", "\x7f", "\x1b", "\x1b[A", "\x1b[15~", "\x1bOP", "\x1bx", "á",  "€",  " ",
            "-",  "$",    "x",    "\x04",   "\x06",     "\x1a",   "\x01",  "\t", "\n"};
        std::string keys;
        for (int n = pick(1, 8); n > 0; --n)
            keys += pieces[static_cast<std::size_t>(pick(0, static_cast<int>(pieces.size()) - 1))];
        if (pick(0, 40) == 0) keys += "\x03";
        if (pick(0, 30) == 0) keys += std::string(static_cast<std::size_t>(pick(100, 6000)), '8');
        return keys;
    }

    void random_event(TerminalSession& session, Figures& figures) {
        switch (pick(0, 9)) {
            case 0:
                session.resize(pick(1, 80), pick(1, 300));
                ++figures.events["resize (SIGWINCH)"];
                break;
            case 1:
                session.send_signal(SIGTSTP);
                ++figures.events["SIGTSTP"];
                break;
            case 2:
                session.send_signal(SIGCONT);
                ++figures.events["SIGCONT"];
                break;
            case 3:
                if (pick(0, 5) == 0) {
                    const int stops[] = {SIGTERM, SIGHUP, SIGINT};
                    const int stop = stops[pick(0, 2)];
                    session.send_signal(SIGCONT);
                    session.send_signal(stop);
                    ++figures.events[std::string("early ") + sigabbrev_np(stop)];
                }
                break;
            default:
                session.type(random_keys());
                ++figures.events["keys"];
                break;
        }
    }

    std::string program_;
    std::mt19937& random_;
    TempDir dir_;
};

// Each program its own sequence of runs, the same whichever other programs are run.
std::mt19937 random_for(const std::string& program) {
    std::vector<unsigned> parts(program.begin(), program.end());
    parts.push_back(options.seed);
    std::seed_seq seeds(parts.begin(), parts.end());
    return std::mt19937(seeds);
}

TEST(RandomRuns, EveryRunEndsWithTheTerminalRestored) {
    std::printf("%d random runs per program, seed %u, programs from %s\n", options.runs, options.seed,
                options.bin_dir.c_str());
    for (const std::string& program : options.programs) {
        Figures figures;
        std::mt19937 random = random_for(program);
        for (int i = 0; i < options.runs; ++i) {
            SCOPED_TRACE(program + " run " + std::to_string(i));
            RandomRun(program, random).run(figures);
        }
        std::printf("\n%s: %d runs, %d hangs, %d crashes, %d with the settings left changed\n", program.c_str(),
                    figures.runs, figures.hangs, figures.crashes, figures.settings_left_changed);
        std::printf("  exit codes:");
        for (const auto& [code, count] : figures.exit_codes) std::printf(" %d x%d", code, count);
        std::printf("\n  stop to exit: longest %.1f ms, mean %.1f ms over %d stops; mean run %.0f ms\n",
                    figures.longest_stop_ms, figures.stops_timed ? figures.total_stop_ms / figures.stops_timed : 0.0,
                    figures.stops_timed, figures.runs ? figures.total_run_ms / figures.runs : 0.0);
        std::printf("  events:");
        for (const auto& [event, count] : figures.events) std::printf(" %s x%d;", event.c_str(), count);
        std::printf("\n");
        std::fflush(stdout);
        EXPECT_EQ(figures.hangs, 0) << program;
    }
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) e2e::options.runs = std::atoi(argv[1]);
    if (argc > 2) e2e::options.seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    if (argc > 3) e2e::options.bin_dir = argv[3];
    if (argc > 4) e2e::options.programs.assign(argv + 4, argv + argc);
    return RUN_ALL_TESTS();
}
