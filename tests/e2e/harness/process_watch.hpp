// Looks at processes through /proc: their state, their children, their end. For processes
// that are not the session's own child (a shell's job, a program a shell started).
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>

#include "terminal_session.hpp"

namespace e2e {

// The state letter of /proc/<pid>/stat: R, S, T (stopped), Z (ended, not yet reaped); '?'
// when there is no such process.
char process_state(pid_t pid);

// Whether the process reaches the state within the time.
bool becomes_state(pid_t pid, char state, std::chrono::milliseconds timeout = default_timeout);

// Whether the process, within the time, stays in the state for the whole of `hold`: a wait it
// has come to, not a moment's sleep.
bool settles_in_state(pid_t pid, char state, std::chrono::milliseconds hold,
                      std::chrono::milliseconds timeout = default_timeout);

// Whether the process has ended (gone, or a zombie) within the time.
bool ends_within(pid_t pid, std::chrono::milliseconds timeout = default_timeout);

// How many bytes the process has read so far, by read() and the like (rchar of
// /proc/<pid>/io); 0 when there is no such process.
std::uint64_t bytes_read_by(pid_t pid);

// A child process of parent, once there is one; -1 when none comes within the time.
pid_t child_of(pid_t parent, std::chrono::milliseconds timeout = default_timeout);

}  // namespace e2e
