// Fuzz target: arbitrary terminal bytes decoded into keys that drive line entry, several
// lines on one channel so that recall of the previous line is exercised. The keys come
// through the console's own type-ahead and the keyboard's wait for the rest of a keystroke. Every line is
// compared with a model of the key table: the line, the echo and the whole kept buffer; and a
// signal that wakes a wait changes no key: the same bytes without the wakes give the same keys.
//
// Input: byte 0 is the terminal's erase character; the rest are the bytes the terminal
// sends. 0xFF stands for a pause (inside a keystroke: the next byte does not come in time),
// 0xFE for a signal that wakes the wait there. When the bytes run out, Enter ends the line.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "channels/text_channel.hpp"
#include "console/keyboard_device.hpp"
#include "fuzz_check.hpp"
#include "host/host_terminal.hpp"
#include "host/terminal_charset.hpp"
#include "keyboard/key_codes.hpp"
#include "keyboard/line_editor.hpp"
#include "keyboard/type_ahead.hpp"
#include "text/byte_codes.hpp"

namespace {

using console_io::InputState;
using console_io::Key;
using console_io::OutputState;
using console_io::WindowSize;
using Bytes = std::vector<std::uint8_t>;
namespace key = console_io::key;

constexpr std::uint8_t pause_marker = 0xFF;
constexpr std::uint8_t interrupt_marker = 0xFE;
// The bytes of the echo and of the kept buffer.
using console_io::detail::blank;
using console_io::detail::bs;
using console_io::detail::cr;
using console_io::detail::lf;

// The terminal: its type-ahead is the input, and a wait at a marker ends as the marker says.
// Its clock stands still but for waits that run out their time, so that a run never depends
// on how fast it goes.
struct FuzzTerminal final : console_io::HostTerminal {
    const Bytes& bytes;
    std::uint8_t erase;
    std::size_t next = 0;
    console_io::Clock::time_point clock{};

    FuzzTerminal(const Bytes& input, std::uint8_t erase_character) : bytes(input), erase(erase_character) {}

    bool left() const { return next < bytes.size(); }
    // Whether a byte that is no marker is still to come.
    bool byte_left() const {
        return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(next), bytes.end(),
                           [](std::uint8_t b) { return b != pause_marker && b != interrupt_marker; });
    }
    bool at_marker() const { return left() && (bytes[next] == pause_marker || bytes[next] == interrupt_marker); }

    console_io::Clock::time_point now() override { return clock; }
    InputState wait_for_input(int timeout_ms) override {
        if (left() && !at_marker()) return InputState::ready;
        if (left() && bytes[next++] == interrupt_marker) return InputState::interrupted;
        if (timeout_ms > 0) clock += std::chrono::milliseconds(timeout_ms);
        return InputState::timeout;
    }
    std::optional<std::uint8_t> take_input_byte() override {
        if (!input_waiting()) return std::nullopt;
        return bytes[next++];
    }
    bool input_waiting() override { return left() && !at_marker(); }
    int input_queued() override {
        std::size_t end = next;
        while (end < bytes.size() && bytes[end] != pause_marker && bytes[end] != interrupt_marker) ++end;
        return static_cast<int>(end - next);
    }
    void discard_input() override { next = bytes.size(); }
    std::size_t write_output(std::string_view output) override { return output.size(); }
    OutputState wait_for_output_room(int, bool) override { return OutputState::room; }
    WindowSize window_size() override { return {80, 25}; }
    std::uint8_t erase_character() const override { return erase; }
    void suspend() override {}
    void enter_program_mode() override {}
};

// Takes keys as the console does: the keystroke at the front of the type-ahead, its rest
// within the decoder's time; bytes that decode to no key are dropped. Records the keys taken
// and the echo of the current line.
struct FuzzDevice final : console_io::LineEntryDevice {
    FuzzTerminal& terminal;
    std::vector<Key> keys;
    Bytes echoed;

    // The type-ahead in front of the terminal's bytes, as the console's keyboard keeps one.
    console_io::detail::TypeAhead typed;
    const console_io::TerminalCharset utf8 = console_io::charset_for_codeset("UTF-8");

    explicit FuzzDevice(FuzzTerminal& source) : terminal(source) { typed.attach(&terminal); }

    std::optional<Key> take_key() override {
        keys.push_back(next_key());
        return keys.back();
    }
    bool after_key() override { return true; }
    void echo(std::uint8_t byte) override { echoed.push_back(byte); }

private:
    // The byte the next keystroke begins with, when one waits.
    std::optional<std::uint8_t> first_byte() {
        if (typed.size() > 0) return typed[0].byte;
        if (terminal.input_waiting()) return terminal.bytes[terminal.next];
        return std::nullopt;
    }

    Key next_key() {
        for (;;) {
            const std::optional<std::uint8_t> first = first_byte();
            if (!first) {
                // A pause or a wake before a keystroke's first byte means nothing.
                if (!terminal.left()) return Key{key::enter, 0};
                terminal.wait_for_input(-1);
                continue;
            }
            auto stroke = console_io::detail::take_keystroke(terminal, typed, utf8);
            fuzz::require(stroke.has_value(), "a waiting byte gave no keystroke");
            const std::optional<Key> pressed = stroke->key;
            if (!pressed) continue;
            const std::uint8_t byte = *first;
            bool plain = byte >= key::first_printable && byte < 0x7F && byte != terminal.erase;
            fuzz::require(!plain || *pressed == Key{byte, 0}, "a printable ASCII byte gave another key");
            fuzz::require(pressed->code != key::extended || pressed->extended != 0,
                          "an extended key without its second byte");
            return *pressed;
        }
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
            line.echo.insert(line.echo.end(), {bs, blank, bs});
        };
        auto recall = [&] {
            if (length >= recall_limit || kept[static_cast<std::size_t>(length)] < key::first_printable) return false;
            add(kept[static_cast<std::size_t>(length)]);
            return true;
        };
        for (const Key& pressed : keys) {
            if (pressed.code >= key::first_printable) {
                if (length < console_io::typed_line_capacity) add(pressed.code);
            } else if (pressed.code == key::backspace || pressed.code == key::ctrl_s) {
                remove();
            } else if (pressed.code == key::esc || pressed.code == key::ctrl_a) {
                while (length > 0) remove();
            } else if (pressed.code == key::ctrl_d) {
                recall();
            } else if (pressed.code == key::ctrl_f) {
                while (recall()) {
                }
            } else if (pressed.code == key::enter) {
                line.echo.insert(line.echo.end(), {cr, lf});
                kept[static_cast<std::size_t>(length)] = cr;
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
        if (byte == bs) {
            fuzz::require(i + 2 < echo.size() && echo[i + 1] == blank && echo[i + 2] == bs,
                          "a removal echo other than BS blank BS");
            fuzz::require(!visible.empty(), "a removal echoed on an empty line");
            visible.pop_back();
            i += 2;
        } else if (byte == cr) {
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
    fuzz::require(channel.buffer[static_cast<std::size_t>(length)] == cr &&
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

// Enters lines from the bytes until they run out, then one more, an empty Enter that ends at
// once; checks each line and gives every key taken.
std::vector<Key> enter_lines(const Bytes& input, std::uint8_t erase) {
    FuzzTerminal terminal(input, erase);
    FuzzDevice device(terminal);
    EditorModel model;
    console_io::TextChannel channel;
    channel.state = console_io::ChannelState::reading;
    std::vector<Key> all_keys;
    bool last = false;
    while (!last) {
        last = device.typed.size() == 0 && !terminal.byte_left();
        device.keys.clear();
        device.echoed.clear();
        console_io::read_typed_line(channel, device);
        check_line(channel, device, model);
        all_keys.insert(all_keys.end(), device.keys.begin(), device.keys.end());
        // The reader takes the whole line before the next entry starts.
        channel.position = channel.filled;
    }
    return all_keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Bytes input(data + 1, data + size);
    Bytes without_wakes;
    std::copy_if(input.begin(), input.end(), std::back_inserter(without_wakes),
                 [](std::uint8_t byte) { return byte != interrupt_marker; });
    fuzz::require(enter_lines(input, data[0]) == enter_lines(without_wakes, data[0]),
                  "a signal that woke a wait changed the keys");
    return 0;
}
