// Internal: whether the terminal is a view of the screen model. Owned by the console; the
// statement ends and the one-step way of a list line read it.
#pragma once

namespace console_io::detail {

// True from the first clear_screen on: the terminal shows the screen model, and console_out's
// bytes may wait in its buffer after end_write, since the model takes them in before anything
// reads or changes it, and whenever the buffer fills. Before, bytes go out as they come.
extern bool screen_output_may_wait;

}  // namespace console_io::detail
