// Fuzz target: arbitrary terminal bytes decoded into keys that drive line entry, several
// lines on one channel so that recall of the previous line is exercised. Every line is
// compared with a model of the key table: the line, the echo and the whole kept buffer.
//
// Input: byte 0 is the terminal's erase character; the rest are the bytes the terminal
// sends. Inside a keystroke, 0xFF stands for a pause: the next byte does not come in time.
// When the bytes run out, Enter ends the line.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_check.hpp"
#include "key_decoder.hpp"
#include "line_editor.hpp"
#include "text_channel.hpp"

namespace {

using console_io::Key;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t pause_marker = 0xFF;
constexpr std::uint8_t ctrl_a = 1;
constexpr std::uint8_t ctrl_d = 4;
constexpr std::uint8_t ctrl_f = 6;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t ctrl_s = 19;
constexpr std::uint8_t esc = 27;
constexpr std::uint8_t blank = 32;

struct FuzzBytes final : console_io::KeyByteSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next = 0;

    FuzzBytes(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}

    bool left() const { return next < size; }
    std::uint8_t take() { return data[next++]; }

    std::optional<std::uint8_t> next_byte_within(int) override {
        if (!left()) return std::nullopt;
        std::uint8_t byte = take();
        if (byte == pause_marker) return std::nullopt;
        return byte;
    }
    void put_back(std::uint8_t byte) override {
        fuzz::require(next > 0 && data[next - 1] == byte, "a byte given back that was not the last taken");
        --next;
    }
};

// Takes keys as the console does: bytes that decode to no key are dropped. Records the keys
// taken and the echo of the current line.
struct FuzzDevice final : console_io::LineEntryDevice {
    FuzzBytes& bytes;
    std::uint8_t erase_character;
    std::vector<Key> keys;
    Bytes echoed;

    FuzzDevice(FuzzBytes& source, std::uint8_t erase) : bytes(source), erase_character(erase) {}

    Key take_key() override {
        keys.push_back(next_key());
        return keys.back();
    }
    void after_key() override {}
    void echo(std::uint8_t byte) override { echoed.push_back(byte); }

private:
    Key next_key() {
        while (bytes.left()) {
            std::uint8_t first = bytes.take();
            auto key = console_io::decode_key(first, bytes, erase_character);
            if (!key) continue;
            bool plain = first >= blank && first < 0x7F && first != erase_character;
            fuzz::require(!plain || *key == Key{first, 0}, "a printable ASCII byte gave another key");
            fuzz::require(key->code != 0 || key->extended != 0, "an extended key without its second byte");
            return *key;
        }
        return Key{enter, 0};
    }
};

// The line editor as the key table describes it, keeping its own copy of the buffer.
struct EditorModel {
    std::array<std::uint8_t, console_io::channel_buffer_size> kept{};
    int previous_content = 0;

    struct Line {
        Bytes text;
        Bytes echo;
    };

    Line enter_line(const std::vector<Key>& keys) {
        Line line;
        int length = 0;
        int recall_limit = previous_content;
        auto add = [&](std::uint8_t byte) {
            kept[static_cast<std::size_t>(length++)] = byte;
            line.echo.push_back(byte);
            recall_limit = std::max(recall_limit, length);
        };
        auto remove = [&] {
            if (length == 0) return;
            --length;
            line.echo.insert(line.echo.end(), {backspace, blank, backspace});
        };
        auto recall = [&] {
            if (length >= recall_limit || kept[static_cast<std::size_t>(length)] < blank) return false;
            add(kept[static_cast<std::size_t>(length)]);
            return true;
        };
        for (const Key& key : keys) {
            if (key.code >= blank) {
                if (length < console_io::typed_line_capacity) add(key.code);
            } else if (key.code == backspace || key.code == ctrl_s) {
                remove();
            } else if (key.code == esc || key.code == ctrl_a) {
                while (length > 0) remove();
            } else if (key.code == ctrl_d) {
                recall();
            } else if (key.code == ctrl_f) {
                while (recall()) {
                }
            } else if (key.code == enter) {
                line.echo.insert(line.echo.end(), {enter, lf});
                kept[static_cast<std::size_t>(length)] = enter;
                kept[static_cast<std::size_t>(length + 1)] = lf;
                previous_content = length + 2;
                line.text.assign(kept.begin(), kept.begin() + length);
                return line;
            }
        }
        fuzz::require(false, "the model saw no Enter");
        return line;
    }
};

// The line as the echo shows it: printable bytes append, BS blank BS removes one, CR LF ends.
Bytes visible_line(const Bytes& echo) {
    Bytes visible;
    for (std::size_t i = 0; i < echo.size(); ++i) {
        std::uint8_t byte = echo[i];
        if (byte == backspace) {
            fuzz::require(i + 2 < echo.size() && echo[i + 1] == blank && echo[i + 2] == backspace,
                          "a removal echo other than BS blank BS");
            fuzz::require(!visible.empty(), "a removal echoed on an empty line");
            visible.pop_back();
            i += 2;
        } else if (byte == enter) {
            fuzz::require(i + 2 == echo.size() && echo[i + 1] == lf, "the echo does not end with CR LF");
            return visible;
        } else {
            fuzz::require(byte >= blank, "a control byte echoed");
            visible.push_back(byte);
        }
    }
    fuzz::require(false, "the echo has no CR LF");
    return visible;
}

void check_line(const console_io::TextChannel& channel, FuzzDevice& device, EditorModel& model) {
    int length = channel.filled - 2;
    fuzz::require(length >= 0 && length <= console_io::typed_line_capacity, "the line length is out of range");
    fuzz::require(channel.position == 0, "reading does not start at the line's first byte");
    fuzz::require(channel.buffer[static_cast<std::size_t>(length)] == enter &&
                      channel.buffer[static_cast<std::size_t>(length + 1)] == lf,
                  "the line is not followed by CR LF");
    Bytes line(channel.buffer.begin(), channel.buffer.begin() + length);
    fuzz::require(std::all_of(line.begin(), line.end(), [](std::uint8_t b) { return b >= blank; }),
                  "a line byte below 32");
    fuzz::require(visible_line(device.echoed) == line, "the echo shows another line");

    auto expected = model.enter_line(device.keys);
    fuzz::require(line == expected.text, "the line differs from the model");
    fuzz::require(device.echoed == expected.echo, "the echo differs from the model");
    fuzz::require(channel.buffer == model.kept, "the kept buffer differs from the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzBytes bytes(data + 1, size - 1);
    FuzzDevice device(bytes, data[0]);
    EditorModel model;
    console_io::TextChannel channel;
    channel.state = console_io::ChannelState::reading;
    channel.device = console_io::ChannelDevice::keyboard;
    // Lines until the bytes run out, then one more, an empty Enter that ends at once.
    bool last = false;
    while (!last) {
        last = !bytes.left();
        device.keys.clear();
        device.echoed.clear();
        console_io::read_typed_line(channel, device);
        check_line(channel, device, model);
        // The reader takes the whole line before the next entry starts.
        channel.position = channel.filled;
    }
    return 0;
}
