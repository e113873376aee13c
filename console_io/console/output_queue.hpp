// Internal: console_out's bytes on their way onto the screen model. Once output may wait, the
// bytes shown wait in the model as one piece, which it takes in before an update, so that it
// can skip what would scroll off the screen and its history before anyone sees it; the rows
// that scroll off are kept only while the next update can still send them.
#pragma once

#include "channels/text_channel.hpp"

namespace console_io::detail {

// Moves the channel's buffered bytes behind the waiting output and empties the buffer; takes
// the waiting output into the model first when there is no room for them.
void queue_buffered_output(TextChannel& channel);

// Puts every byte that waits, in console_out's buffer and behind it, into the screen model.
// Nothing before the first clear: until then no byte waits.
void take_in_waiting_output();

}  // namespace console_io::detail
