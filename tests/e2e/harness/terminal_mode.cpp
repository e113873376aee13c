/*
 * Compares a termios with two tables of expected values, one of single flag bits and one of
 * control characters. Both loops run to the end and add each mismatch to one message, so a single
 * failure shows all that differs.
 */
#include "terminal_mode.hpp"

#include <unistd.h>

namespace e2e {

testing::AssertionResult is_program_mode(const termios& settings) {
    struct Flag {
        const char* name;
        // A pointer to member picks the flag word, so one loop tests input, output and local flags
        // alike.
        tcflag_t termios::*word;
        tcflag_t bit;
        bool set;
    };
    const Flag flags[] = {
        {"ICANON", &termios::c_lflag, ICANON, false}, {"ECHO", &termios::c_lflag, ECHO, false},
        {"IEXTEN", &termios::c_lflag, IEXTEN, false}, {"ISIG", &termios::c_lflag, ISIG, true},
        {"NOFLSH", &termios::c_lflag, NOFLSH, true},  {"IXON", &termios::c_iflag, IXON, false},
        {"ICRNL", &termios::c_iflag, ICRNL, false},   {"INLCR", &termios::c_iflag, INLCR, false},
        {"IGNCR", &termios::c_iflag, IGNCR, false},   {"OPOST", &termios::c_oflag, OPOST, false},
    };
    bool holds = true;
    // Gathers the mismatches as text; returned only when `holds` has become false.
    testing::AssertionResult result = testing::AssertionFailure();
    for (const Flag& flag : flags) {
        const bool set = (settings.*flag.word & flag.bit) != 0;
        if (set != flag.set) {
            holds = false;
            result << flag.name << (set ? " is set; " : " is not set; ");
        }
    }
    const struct {
        const char* name;
        int index;
        cc_t value;
    } characters[] = {{"VINTR", VINTR, 3}, {"VQUIT", VQUIT, _POSIX_VDISABLE}, {"VSUSP", VSUSP, _POSIX_VDISABLE}};
    for (const auto& character : characters) {
        if (settings.c_cc[character.index] != character.value) {
            holds = false;
            // cc_t is a character type, so without the cast the value would print as a raw byte.
            result << character.name << " is " << static_cast<int>(settings.c_cc[character.index]) << "; ";
        }
    }
    return holds ? testing::AssertionSuccess() : result;
}

}  // namespace e2e
