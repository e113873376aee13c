// The console operations the programs call directly.
#pragma once

namespace console_io {

// Blanks every cell of the screen and puts the cursor at the top-left corner.
void clear_screen();

// True when a keystroke waits in the type-ahead (a pending break counts as one). Takes
// nothing, waits for nothing and does not act on a break.
bool key_waiting();

// Waits until key_waiting is true, sleeping meanwhile. The keystroke is not taken: it stays
// for whatever reads the terminal next.
void wait_for_key();

}  // namespace console_io
