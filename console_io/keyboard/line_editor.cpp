#include "keyboard/line_editor.hpp"

#include "text/byte_codes.hpp"

namespace console_io {

namespace {

using detail::blank;
using detail::bs;
using detail::cr;
using detail::lf;

struct Entry {
    TextChannel& channel;
    LineEntryDevice& device;
    int length = 0;
    int recall_limit = 0;

    void add(std::uint8_t byte) {
        channel.buffer[static_cast<std::size_t>(length++)] = byte;
        device.echo(byte);
        if (recall_limit < length) recall_limit = length;
    }

    // Removing only shortens the line: the byte stays in the buffer for recall.
    void remove_last() {
        if (length == 0) return;
        --length;
        device.echo(bs);
        device.echo(blank);
        device.echo(bs);
    }

    bool recall_one() {
        if (length >= recall_limit || channel.buffer[static_cast<std::size_t>(length)] < key::first_printable)
            return false;
        add(channel.buffer[static_cast<std::size_t>(length)]);
        return true;
    }
};

}  // namespace

void read_typed_line(TextChannel& channel, LineEntryDevice& device) {
    Entry entry{channel, device, 0, channel.filled};
    for (;;) {
        const std::optional<Key> pressed = device.take_key();
        if (!pressed || !device.after_key()) return;
        if (pressed->code >= key::first_printable) {
            if (entry.length < typed_line_capacity) entry.add(pressed->code);
            continue;
        }
        switch (pressed->code) {
            case key::backspace:
            case key::ctrl_s:
                entry.remove_last();
                break;
            case key::esc:
            case key::ctrl_a:
                while (entry.length > 0) entry.remove_last();
                break;
            case key::ctrl_d:
                entry.recall_one();
                break;
            case key::ctrl_f:
                while (entry.recall_one()) {
                }
                break;
            case key::enter:
                device.echo(cr);
                device.echo(lf);
                channel.buffer[static_cast<std::size_t>(entry.length)] = cr;
                channel.buffer[static_cast<std::size_t>(entry.length + 1)] = lf;
                channel.filled = static_cast<std::uint8_t>(entry.length + 2);
                channel.position = 0;
                return;
            default:
                break;
        }
    }
}

}  // namespace console_io
