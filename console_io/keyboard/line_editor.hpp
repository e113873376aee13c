// The line editor of keyboard entry, with recall of the previous line's characters.
#pragma once

#include <cstdint>
#include <optional>

#include "channels/text_channel.hpp"
#include "keyboard/key_codes.hpp"

namespace console_io {

inline constexpr int typed_line_capacity = 126;

// What line entry needs around it.
class LineEntryDevice {
public:
    virtual ~LineEntryDevice() = default;
    // The next keystroke of the type-ahead, waiting when there is none; nothing once the run
    // is ending.
    virtual std::optional<Key> take_key() = 0;
    // Called after every keystroke taken, before it acts: marks a pending break as the run's
    // end. False when the run is ending.
    virtual bool after_key() = 0;
    // Shows one byte of the echo at the cursor.
    virtual void echo(std::uint8_t byte) = 0;
};

// Fills the channel's buffer with one typed line of at most 126 characters and CR LF, and
// starts reading at its first byte. Bytes behind the line stay in the buffer; Ctrl-D and
// Ctrl-F bring back the kept bytes up to the recall limit: the previous content's length
// (previous line plus CR LF, 0 at the first entry), raised by the entry's own length. Once the
// device says the run is ending, returns at once with no line: filled and position stay.
void read_typed_line(TextChannel& channel, LineEntryDevice& device);

}  // namespace console_io
