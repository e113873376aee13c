/*
 * Prepares a program start in the parent and carries it out in the forked child. The constructor
 * copies arguments and environment into strings, then builds null-terminated pointer arrays over
 * them. exec_in_child() only uses what is ready, because allocating memory after fork() could wait
 * for ever on a lock that another thread held. A step that fails there writes a line to standard
 * error and ends the child with 127.
 */
#include "program_call.hpp"

#include <unistd.h>
#include <csignal>
#include <cstring>

extern char** environ;

namespace e2e {
namespace {

// The "NAME=" of an environment entry.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=') + 1); }

// Names are compared with their '=', so "LANG=C" does not match "LANGUAGE=en". An entry without
// '=' has an empty name, because npos + 1 is 0.
bool is_set_by(const std::vector<std::string>& entries, std::string_view entry) {
    for (const std::string& other : entries) {
        if (name_of(other) == name_of(entry)) {
            return true;
        }
    }
    return false;
}

// Concerns inherited entries only: the constructor still accepts these names from the call itself.
bool is_replaced(std::string_view entry) {
    for (std::string_view name : {"TERM=", "LANG=", "LC_ALL=", "LC_CTYPE="}) {
        if (entry.starts_with(name)) {
            return true;
        }
    }
    return false;
}

// Uses write() and not stdio, which is not async-signal-safe and could print buffered text copied
// from the parent.
void write_error(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// A blocked or ignored signal outlives exec: the program would inherit whatever the test
// runner (or the thread that forked) had, and a signal a test sends could wait for ever.
void give_signals_their_defaults() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        // Only ignored signals need this, since exec itself resets caught ones to the default.
        // Numbers that sigaction() refuses are skipped.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            sigaction(signal, &default_action, nullptr);
        }
    }
}

}  // namespace

std::string program_path(std::string_view name) { return std::string(ZH_BIN_DIR) + "/" + std::string(name); }

PreparedExec::PreparedExec(const ProgramCall& call) : working_dir_(call.working_dir.string()) {
    argument_storage_.push_back(call.program);
    argument_storage_.insert(argument_storage_.end(), call.arguments.begin(), call.arguments.end());
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!is_replaced(*entry) && !is_set_by(call.environment, *entry)) {
            environment_storage_.emplace_back(*entry);
        }
    }
    // A default gives way to the call's own entry, so with "TERM=dumb" in the call the program
    // sees just that one TERM.
    for (const char* entry : {"TERM=xterm-256color", "LANG=C.UTF-8"}) {
        if (!is_set_by(call.environment, entry)) {
            environment_storage_.emplace_back(entry);
        }
    }
    environment_storage_.insert(environment_storage_.end(), call.environment.begin(), call.environment.end());
    // The pointers are taken only now that both storage vectors are complete: a later push_back
    // could move the strings and leave argv_ or envp_ dangling.
    for (std::string& argument : argument_storage_) {
        argv_.push_back(argument.data());
    }
    argv_.push_back(nullptr);
    for (std::string& entry : environment_storage_) {
        envp_.push_back(entry.data());
    }
    envp_.push_back(nullptr);
}

void PreparedExec::exec_in_child(int stdin_fd, int stdout_fd, int stderr_fd) const {
    const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[] = {stdin_fd, stdout_fd, stderr_fd};
    for (int i = 0; i < 3; ++i) {
        // A negative source leaves the inherited descriptor in place. The targets are filled in
        // the order 0, 1, 2, so a source that is itself one of these may already have been
        // replaced when its turn comes.
        if (sources[i] >= 0 && dup2(sources[i], targets[i]) < 0) {
            write_error("e2e harness: dup2 failed\n");
            _exit(127);
        }
    }
    // Comes before execve(), so a relative program path is resolved from the new directory.
    if (!working_dir_.empty() && chdir(working_dir_.c_str()) != 0) {
        write_error("e2e harness: chdir failed\n");
        _exit(127);
    }
    give_signals_their_defaults();
    execve(argv_[0], argv_.data(), envp_.data());
    write_error("e2e harness: exec failed\n");
    // _exit() skips the exit handlers and stdio buffers that the child has copied from the test
    // process.
    _exit(127);
}

}  // namespace e2e
