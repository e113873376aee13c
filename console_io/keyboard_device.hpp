// Internal: the keyboard behind console_in. Line entry takes its keys from the type-ahead,
// decoded, waiting with the view up to date while none waits; where the view does not know in
// which window row the cursor's row stands, the entry asks the terminal (the position query)
// and takes the answer out of the typed input. An entry that asked ends once the answer has
// come or its time has passed, so that the answer never reaches what reads the terminal after
// it; the keys that come meanwhile move into the own type-ahead, in order, until it is full.
#pragma once

#include "text_channel.hpp"

namespace console_io::detail {

// The device behind console_in: a used-up buffer is filled with one typed line and its CR LF
// by the line editor. A break pending when a key is taken, or a stop request met while the
// entry waits, marks the run's end and ends the entry without a line. console_in is never
// written.
ChannelDevice& keyboard_device();

}  // namespace console_io::detail
