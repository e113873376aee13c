// Fuzz target: a data file of arbitrary bytes read with at_end, read_text and skip_line,
// compared with a model of the line rules that sees the data as one sequence, no blocks.
//
// A signal that asks for nothing (a resize) may come before any line: the program looks at
// the flags at every operation and every block, and reads on as if nothing had come.
//
// Input: byte 0 is the greatest length (0 means 255); byte 1 says, one bit per line and
// cycling, when read_text is called twice before skip_line; byte 2 in the same way when a
// resize arrives before the line; the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "channels/text_channel.hpp"
#include "channels/text_file.hpp"
#include "fuzz_check.hpp"
#include "host/signal_flags.hpp"
#include "text/line_text.hpp"

namespace {

constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t sub = 26;

using Bytes = std::vector<std::uint8_t>;

// The data is every byte before the first 0x1A; the position only moves forward.
struct LineModel {
    Bytes data;
    std::size_t position = 0;

    bool at_end() const { return position == data.size(); }

    Bytes read_text(std::size_t greatest_length) {
        Bytes text;
        while (text.size() < greatest_length && position < data.size() && data[position] != cr)
            text.push_back(data[position++]);
        return text;
    }

    void skip_line() {
        while (position < data.size()) {
            if (data[position++] != cr) continue;
            if (position < data.size() && data[position] == lf) ++position;
            return;
        }
    }
};

Bytes data_before_sub(const std::uint8_t* bytes, std::size_t size) {
    Bytes data;
    for (std::size_t i = 0; i < size && bytes[i] != sub; ++i) data.push_back(bytes[i]);
    return data;
}

bool same(const console_io::LineText& text, const Bytes& expected) {
    return Bytes(text.bytes.begin(), text.bytes.begin() + text.length) == expected;
}

// One memory file for the whole run, opened by name through /proc so that open_read takes
// the same path as for a file on disk, and rewritten for every input.
int memory_file() {
    static const int fd = memfd_create("text_file_fuzz", MFD_CLOEXEC);
    fuzz::require(fd >= 0, "memfd_create failed");
    return fd;
}

console_io::LineText memory_file_name() {
    std::string name = "/proc/self/fd/" + std::to_string(memory_file());
    console_io::LineText text;
    text.append(reinterpret_cast<const std::uint8_t*>(name.data()), static_cast<int>(name.size()));
    return text;
}

void fill_memory_file(const std::uint8_t* bytes, std::size_t size) {
    int fd = memory_file();
    fuzz::require(ftruncate(fd, 0) == 0, "ftruncate failed");
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
        fuzz::require(written > 0, "pwrite failed");
        done += static_cast<std::size_t>(written);
    }
}

void read_and_compare(console_io::TextChannel& channel, LineModel& model, int greatest_length) {
    auto text = console_io::read_text(channel, greatest_length);
    fuzz::require(same(text, model.read_text(static_cast<std::size_t>(greatest_length))),
                  "read_text differs from the model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int greatest_length = data[0] == 0 ? console_io::line_text_capacity : data[0];
    const std::uint8_t twice_pattern = data[1];
    const std::uint8_t resize_pattern = data[2];
    const std::uint8_t* file = data + 3;
    const std::size_t file_size = size - 3;
    fill_memory_file(file, file_size);
    LineModel model{data_before_sub(file, file_size)};

    console_io::pending_io_error = 0;
    console_io::TextChannel channel;
    console_io::open_read(channel, memory_file_name());
    fuzz::require(console_io::pending_io_error == 0, "open_read stored an error");

    for (std::size_t line = 0;; ++line) {
        bool end = console_io::at_end(channel);
        fuzz::require(end == model.at_end(), "at_end differs from the model");
        if (end) break;
        // Every skip_line takes at least one byte, so there are no more lines than bytes.
        fuzz::require(line < file_size, "the reading loop does not end");
        if ((resize_pattern >> (line % 8)) & 1) {
            console_io::detail::resized = 1;
            console_io::detail::host_event_pending = 1;
        }
        read_and_compare(channel, model, greatest_length);
        if ((twice_pattern >> (line % 8)) & 1) read_and_compare(channel, model, greatest_length);
        console_io::skip_line(channel);
        model.skip_line();
        fuzz::require(console_io::pending_io_error == 0, "reading a line stored an error");
    }

    // Past the end: an empty text, nothing to skip, at_end stays true, no error.
    fuzz::require(console_io::read_text(channel, greatest_length).length == 0, "read_text past the end gave bytes");
    console_io::skip_line(channel);
    fuzz::require(console_io::at_end(channel), "at_end turned false past the end");
    fuzz::require(console_io::pending_io_error == 0, "reading past the end stored an error");

    console_io::close_text(channel);
    fuzz::require(console_io::pending_io_error == 0, "close_text stored an error");
    fuzz::require(channel.state == console_io::ChannelState::closed, "close_text left the channel open");
    return 0;
}
