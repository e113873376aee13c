#include "line_editor.hpp"

namespace console_io {

namespace {

constexpr std::uint8_t ctrl_a = 1;
constexpr std::uint8_t ctrl_d = 4;
constexpr std::uint8_t ctrl_f = 6;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t ctrl_s = 19;
constexpr std::uint8_t esc = 27;
constexpr std::uint8_t blank = 32;

struct Entry {
    TextChannel& channel;
    LineEntryDevice& device;
    int length = 0;
    int recall_limit = 0;

    void add(std::uint8_t byte) {
        channel.buffer[static_cast<std::size_t>(length++)] = byte;
        device.echo(byte);
        // Keeps erased characters recallable: at a first entry, typing AB and erasing both leaves
        // the limit at 2, so Ctrl-F brings AB back.
        if (recall_limit < length) recall_limit = length;
    }

    // Removing only shortens the line: the byte stays in the buffer for recall.
    void remove_last() {
        if (length == 0) return;
        --length;
        device.echo(backspace);
        device.echo(blank);
        device.echo(backspace);
    }

    bool recall_one() {
        if (length >= recall_limit || channel.buffer[static_cast<std::size_t>(length)] < blank) return false;
        add(channel.buffer[static_cast<std::size_t>(length)]);
        return true;
    }
};

}  // namespace

void read_typed_line(TextChannel& channel, LineEntryDevice& device) {
    Entry entry{channel, device, 0, channel.filled};
    for (;;) {
        Key key = device.take_key();
        device.after_key();
        if (key.code >= blank) {
            if (entry.length < typed_line_capacity) entry.add(key.code);
            continue;
        }
        switch (key.code) {
            case backspace:
            case ctrl_s:
                entry.remove_last();
                break;
            case esc:
            case ctrl_a:
                while (entry.length > 0) entry.remove_last();
                break;
            case ctrl_d:
                entry.recall_one();
                break;
            case ctrl_f:
                while (entry.recall_one()) {
                }
                break;
            case enter:
                device.echo(enter);
                device.echo(lf);
                channel.buffer[static_cast<std::size_t>(entry.length)] = enter;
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
