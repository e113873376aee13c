// Holds a running program at the moment it has found the end of a file: a read() of that
// file has just given 0 bytes and the program has not gone on. A program's next call after
// an end of file comes within microseconds, so no timing could put anything between the two;
// held there, the program meets in its next step whatever the test did to the file meanwhile
// (a second writer of a FIFO, for instance).
//
// It traces the program (ptrace), so the program must be a child of the test process (the
// program of a TerminalSession that leads its session), and nothing else may wait for the
// program while it is traced: no wait of the session between the hold and release().
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <optional>

#include "terminal_session.hpp"

namespace e2e {

class EndOfFileHold {
public:
    // Traces the program and stops it where it is. Fails the test when it cannot.
    explicit EndOfFileHold(pid_t program);
    // Lets the program go on, if it is still held.
    ~EndOfFileHold();
    EndOfFileHold(const EndOfFileHold&) = delete;
    EndOfFileHold& operator=(const EndOfFileHold&) = delete;

    // Lets the program run until a read() of the file at `path` has given 0 bytes, and holds
    // it right there. Fails when the program ends first or the time runs out.
    testing::AssertionResult run_to_end_of(const std::filesystem::path& path,
                                           std::chrono::milliseconds timeout = default_timeout);
    // Lets the program go on, no longer traced.
    void release();

private:
    // The wait status of the program's next stop or end; nothing when the time is over first.
    std::optional<int> next_event(std::chrono::steady_clock::time_point deadline);
    // Stops the running program, so that it is held.
    void stop_now();

    pid_t program_;
    bool traced_ = false;
};

}  // namespace e2e
