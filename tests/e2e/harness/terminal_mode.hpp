// The terminal mode that every program sets while it runs, checked point by point.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

namespace e2e {

// No canonical mode, no echo, no IEXTEN; no IXON (Ctrl-S and Ctrl-Q reach the program); no
// ICRNL, INLCR or IGNCR (Enter gives 13); no output processing; ISIG with Ctrl-C as the
// interrupt character and the quit and suspend characters disabled (Ctrl-\ and Ctrl-Z arrive
// as keys); NOFLSH. The failure names every point that does not hold.
testing::AssertionResult is_program_mode(const termios& settings);

}  // namespace e2e
