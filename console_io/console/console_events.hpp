// Internal: the console's side of what the signals announce (channels/host_events.hpp): a
// suspension, a return from a stop and a resize followed, and the waits for the terminal that
// attend to them while they wait.
#pragma once

namespace console_io::detail {

// Before a wait for a key or a line: brings the terminal up to date with the screen model and
// waits until it has taken everything, so that it shows exactly the model. Returns early when
// a stop request or a break is pending, leaving it to be marked.
void update_view();

}  // namespace console_io::detail
