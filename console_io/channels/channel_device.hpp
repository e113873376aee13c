// Internal: what a text channel is connected to. Each channel reaches its device through this
// interface alone: a file, the screen (console_out) or the keyboard (console_in). A device keeps
// nothing of its own (each is one constant object): what it acts on is the channel's, or the
// console's.
#pragma once

namespace console_io {

struct TextChannel;

class ChannelDevice {
public:
    // Writing: the buffer has become full. Passes its bytes on and empties it.
    virtual void take_full_buffer(TextChannel& channel) const = 0;
    // Writing: a write statement ends on the channel, with no error pending.
    virtual void end_statement(TextChannel& channel) const = 0;
    // Reading: the buffer is used up. Fills it with the next bytes from position 0; none at
    // the end of the data, or when the operation failed or the run is ending.
    virtual void refill(TextChannel& channel) const = 0;

protected:
    ~ChannelDevice() = default;
};

}  // namespace console_io
