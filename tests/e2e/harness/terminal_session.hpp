// One run of a program in a pseudo-terminal whose screen is a VirtualScreen.
//
// The program gets the pty slave as its controlling terminal and as standard input, output and
// error (unless redirected). Everything it writes is fed into the screen. The session keeps its
// own descriptor of the slave, so it can read the slave's settings and the type-ahead that is
// left when the program has ended.
//
// By default the program leads the terminal's session. With `as_job` it runs as a shell runs a
// job: a waiting parent leads the session and the program is the foreground process group of
// its own, so that job control (a stop on SIGTSTP) acts on it as under a shell.
//
// Typical use:
//     TerminalSession run({program_path("power_product"), {}, dir.path()});
//     ASSERT_TRUE(run.wait_for_text("(A>=0): "));
//     run.type("2\r");
//     EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
#pragma once

#include "exit_status.hpp"
#include "program_call.hpp"
#include "single_byte_to_utf8.hpp"
#include "virtual_screen.hpp"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace e2e {

// Generous, so that sanitizer builds on a loaded machine still pass; a safety net only.
inline constexpr std::chrono::milliseconds default_timeout{10'000};

// A window's size: rows and columns.
struct WindowSize {
    int rows;
    int columns;
};

struct TerminalOptions {
    int rows = 25;
    int columns = 80;
    // What the terminal does with a window grown taller.
    OnGrowing growing = OnGrowing::adds_blank_rows;
    // Bytes the terminal took before the program starts, as a shell or an earlier program
    // wrote them: the shell's history (rows that scroll off reach the scrollback), or a state
    // left behind (auto-wrap off, another character set, the cursor hidden).
    std::string earlier_output = {};
    // Whether the terminal answers queries (the cursor position report), and how long its
    // answer takes to reach the program's input.
    bool answers_queries = true;
    std::chrono::milliseconds answer_delay{0};
    // Whether the terminal's answers wait, however long, until release_answers(), as over a
    // link that holds them back.
    bool holds_answers = false;
    // Name of a file in the working directory that receives the program's standard output.
    std::optional<std::string> stdout_file = std::nullopt;
    // Standard input from /dev/null instead of the terminal.
    bool stdin_from_dev_null = false;
    // Run the program as a job (see above). The session's status is still the program's: its
    // exit code, or the signal that killed it.
    bool as_job = false;
    // Keep every byte the program writes to the terminal (see output()).
    bool record_output = false;
    // The terminal's character set when it is a single-byte one other than UTF-8 (an iconv
    // name): what the program writes reaches the screen converted to UTF-8. Typed bytes are
    // sent as they are given.
    std::optional<std::string> codeset = std::nullopt;
    // Read the program's output as it comes, on a thread of its own, and emulate it later, so
    // that the program meets a terminal that keeps up however slowly the emulation runs (under
    // the sanitizers, on a loaded machine): one that gets the newest rows at the end. Without
    // it, output waits in the pseudo-terminal while the emulation runs, as with a terminal
    // that lags for moments.
    bool reads_at_full_speed = false;
};

class TerminalSession {
public:
    explicit TerminalSession(const ProgramCall& call, const TerminalOptions& options = {});
    // Kills the program if it is still running.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads the program's output until `ready` holds for the screen. Fails (with the screen
    // in the message) when the time runs out or the program ends first.
    testing::AssertionResult wait_for(const std::function<bool(const VirtualScreen&)>& ready, std::string_view what,
                                      std::chrono::milliseconds timeout = default_timeout);
    // wait_for the text to stand on some row.
    testing::AssertionResult wait_for_text(std::string_view text, std::chrono::milliseconds timeout = default_timeout);
    // Writes the bytes to the terminal as keys (3 is Ctrl-C, 13 Enter, 27 Esc, 127 Backspace).
    // While the terminal's input is full, the screen goes on taking the program's output, as
    // a real terminal's does. Nothing once the program has ended.
    void type(std::string_view keys);
    // Types the keys, then waits until the program has read them all (it has read as many
    // bytes more and the terminal's input queue is empty), looking every 0.1 ms and reading
    // its output meanwhile.
    testing::AssertionResult type_and_wait_until_read(std::string_view keys,
                                                      std::chrono::milliseconds timeout = default_timeout);
    // With holds_answers: the answers held so far reach the program's input, right behind the
    // keys given, in one write (an answer that comes just after a key). Fails when none is
    // held.
    testing::AssertionResult release_answers(std::string_view keys_before = {});
    // release_answers, then waits as type_and_wait_until_read does until the program has read
    // them.
    testing::AssertionResult release_answers_and_wait_until_read(std::chrono::milliseconds timeout = default_timeout);
    // Sends the signal to the program (never to the waiting parent of a job) while it runs.
    void send_signal(int signal);
    // Bytes that reach the screen in order with the program's output, as if the program had
    // written them; only while the program runs.
    void write_as_program(std::string_view bytes);
    // Gives the terminal a new window size, so that the program gets SIGWINCH; the screen
    // read back takes the new size too (VirtualScreen::resize).
    void resize(int rows, int columns);
    // The same while what the program wrote for the old size is still on its way, as to a
    // terminal that lags: the bytes not read yet meet the new size.
    void resize_with_output_on_its_way(int rows, int columns);
    // The terminal stops taking the program's output, as a stalled link or a terminal held by
    // flow control does: from now on nothing more that the program writes reaches the screen,
    // and its writes wait (or, made without blocking, take nothing).
    void stop_taking_output();
    // Puts the settings from before the program started back on the terminal, as a shell does
    // when its job stops; only while the program runs.
    void restore_settings_at_start();

    // Closes the window side of the terminal (the pty master), as closing a terminal window
    // does: the program gets SIGHUP and its terminal is gone. Nothing more reaches the screen,
    // and the settings at the exit stay empty, since a gone terminal has none.
    void close_terminal();

    // Waits until the program has ended and the terminal has delivered all of its output. On
    // time-out the test fails and the program is killed (the status then shows SIGKILL).
    ExitStatus wait_exit(std::chrono::milliseconds timeout = default_timeout);

    // Whether the session has seen the program's end.
    bool ended() const { return status_.has_value(); }
    const VirtualScreen& screen() const { return screen_; }
    // Every byte the program wrote to the terminal so far, with record_output.
    const std::string& output() const { return output_; }
    // The program's process id.
    pid_t pid() const { return program_pid_; }
    // The terminal's settings now, in the form of settings_at_start(); only while the program
    // runs.
    std::string settings() const;
    // The same settings as termios fields, to look at one flag or control character.
    termios settings_fields() const;
    // Terminal settings in the form of `stty -g`: before the program started, and when it had
    // ended (empty until wait_exit).
    const std::string& settings_at_start() const { return settings_at_start_; }
    const std::string& settings_at_exit() const { return settings_at_exit_; }
    // The bytes still waiting in the terminal's input queue when the program had ended: what
    // the shell would read next.
    const std::string& typeahead_at_exit() const { return typeahead_at_exit_; }
    // The terminal's settings once another process that uses it (one a shell started) has
    // ended too; empty when it has not ended within the time.
    std::string settings_once_ended(pid_t other, std::chrono::milliseconds timeout = default_timeout) const;

private:
    // Reads what the master has within timeout_ms; false once the slave side is closed.
    // Passes on the terminal's answers that are due meanwhile.
    bool pump(int timeout_ms);
    // The terminal's answers to what it was just fed: passed on now, later, or never.
    void answer(std::string replies);
    void pass_on_due_answers();
    // Milliseconds until the next answer is due, at most `limit`.
    int until_next_answer(int limit) const;
    // Notices the program's end and then collects settings, type-ahead and the last output.
    void reap_if_ended();
    void collect_after_end();
    void write_to_master(std::string_view bytes);
    // What pump reads: the master's output read here, or that the reader thread has read.
    bool read_output(int timeout_ms, std::string& bytes);
    bool take_read_output(int timeout_ms, std::string& bytes);
    // The reader thread's loop, and its end before the master is closed.
    void read_master_until_stopped();
    void stop_reader();
    // Waits until the program has read `count` bytes more than `read_before` and the terminal's
    // input queue is empty, looking every 0.1 ms and reading its output meanwhile.
    testing::AssertionResult wait_until_read(std::uint64_t read_before, std::size_t count,
                                             std::chrono::milliseconds timeout);
    // Kills the program (and the waiting parent of a job) and waits for the end.
    int kill_and_reap();

    struct DelayedAnswer {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };

    VirtualScreen screen_;
    std::optional<SingleByteToUtf8> to_utf8_;
    bool record_output_;
    bool answers_queries_;
    std::chrono::milliseconds answer_delay_;
    std::deque<DelayedAnswer> delayed_answers_;
    bool holds_answers_;
    std::string held_answers_;
    std::string output_;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    // With reads_at_full_speed: the reader thread and what it has read but pump not yet taken.
    std::thread reader_;
    std::atomic<bool> reader_stops_{false};
    std::mutex read_mutex_;
    std::condition_variable output_read_;
    std::string read_output_;
    bool master_ended_ = false;
    std::string slave_name_;
    // The child that the session waits for: the program, or the waiting parent of a job.
    pid_t pid_ = -1;
    pid_t program_pid_ = -1;
    std::optional<ExitStatus> status_;
    termios fields_at_start_{};
    std::string settings_at_start_;
    std::string settings_at_exit_;
    std::string typeahead_at_exit_;
};

}  // namespace e2e
