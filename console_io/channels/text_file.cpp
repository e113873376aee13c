#include "channels/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "channels/channel_device.hpp"
#include "channels/host_errors.hpp"
#include "channels/host_events.hpp"
#include "text/byte_codes.hpp"

namespace console_io {

namespace {

using detail::cr;
using detail::error_access_denied;
using detail::error_not_open;
using detail::error_not_open_for_reading;
using detail::error_short_write;
using detail::FileAccess;
using detail::sub;

void store_error(int host_error, FileAccess access) { pending_io_error = detail::error_number_for(host_error, access); }

void keep_name(TextChannel& channel, const LineText& name) {
    channel.name_length = name.length < file_name_capacity ? name.length : file_name_capacity;
    for (int i = 0; i < channel.name_length; ++i)
        channel.name[static_cast<std::size_t>(i)] = static_cast<char>(name.bytes[static_cast<std::size_t>(i)]);
    channel.name[channel.name_length] = '\0';
}

// Where a call may wait long (a block of a FIFO or a file without end, a FIFO's open): a
// stop request or a break marks the run's end here, at once.
void mark_stop_or_break() {
    detail::attend_host_events();
    detail::mark_pending_break();
}

// A blocking call that a signal interrupted is made again once the flags asked for nothing:
// a resize or a continue never turns into an error. Once the run is ending, the interrupted
// call's result is given back, and its caller stores no error for it.
template <typename Call>
auto call_until_not_interrupted(Call call) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
        mark_stop_or_break();
        if (detail::run_ending()) return result;
    }
}

class FileDevice final : public ChannelDevice {
public:
    void take_full_buffer(TextChannel& channel) const override { detail::write_file_block(channel); }
    // The output stays in the buffer.
    void end_statement(TextChannel&) const override {}
    void refill(TextChannel& channel) const override {
        if (!channel.physical_end) detail::read_file_block(channel);
    }
};

const FileDevice file_device;

void open_file(TextChannel& channel, const LineText& name, ChannelState state, int flags) {
    detail::attend_host_events();
    if (detail::run_ending()) return;
    if (channel.state != ChannelState::closed) close_text(channel);
    keep_name(channel, name);
    channel.state = ChannelState::closed;
    channel.device = &file_device;
    channel.position = 0;
    channel.filled = 0;
    channel.physical_end = false;
    channel.regular_file = false;
    // A FIFO's open waits for the other end: the screen shows what was written before.
    detail::update_view_before_blocking();
    if (detail::run_ending()) return;
    int fd = call_until_not_interrupted([&] { return ::open(channel.name.data(), flags | O_CLOEXEC, 0666); });
    if (fd < 0) {
        if (detail::run_ending()) return;
        int host_error = errno;
        // open() saw the name up to its first NUL byte.
        pending_io_error = host_error == ENOENT ? detail::missing_file_error_number(channel.name.data())
                                                : detail::error_number_for(host_error, FileAccess::opening);
        return;
    }
    // A directory opens for reading on this host; it is no text file.
    struct stat status {};
    const bool status_known = ::fstat(fd, &status) == 0;
    if (status_known && S_ISDIR(status.st_mode)) {
        ::close(fd);
        pending_io_error = error_access_denied;
        return;
    }
    channel.regular_file = status_known && S_ISREG(status.st_mode);
    channel.fd = fd;
    channel.state = state;
}

}  // namespace

namespace detail {

bool is_file_channel(const TextChannel& channel) { return channel.device == &file_device; }

void read_file_block(TextChannel& channel) {
    // Once per block, so that the byte loops over a file without end look at the flags too.
    mark_stop_or_break();
    if (run_ending()) return;
    channel.position = 0;
    channel.filled = 0;
    ssize_t got =
        call_until_not_interrupted([&] { return ::read(channel.fd, channel.buffer.data(), channel.buffer.size()); });
    if (got < 0) {
        if (run_ending()) return;
        store_error(errno, FileAccess::reading);
        return;
    }
    if (got == 0) channel.physical_end = true;
    channel.filled = static_cast<std::uint8_t>(got);
    detail::note_file_bytes_read(static_cast<int>(got));
}

void write_file_block(TextChannel& channel) {
    if (channel.filled == 0) return;
    ssize_t written =
        call_until_not_interrupted([&] { return ::write(channel.fd, channel.buffer.data(), channel.filled); });
    // The run is ending: the block stays unwritten, as every block after it.
    if (written < 0 && run_ending()) return;
    // What the file system took stays in the file; a short block is not retried.
    if (written < 0)
        store_error(errno, FileAccess::writing);
    else if (written < channel.filled)
        pending_io_error = error_short_write;
    channel.filled = 0;
}

}  // namespace detail

void open_read(TextChannel& channel, const LineText& name) {
    open_file(channel, name, ChannelState::reading, O_RDONLY);
}

void open_write(TextChannel& channel, const LineText& name) {
    open_file(channel, name, ChannelState::writing, O_WRONLY | O_CREAT | O_TRUNC);
}

bool at_end(TextChannel& channel) {
    detail::attend_host_events();
    if (detail::operations_halted()) return true;
    if (channel.state != ChannelState::reading) {
        pending_io_error = error_not_open_for_reading;
        return true;
    }
    int byte = detail::peek_byte(channel);
    return byte < 0 || byte == sub;
}

LineText read_text(TextChannel& channel, int greatest_length) {
    detail::attend_host_events();
    LineText text;
    if (detail::operations_halted()) return text;
    if (channel.state != ChannelState::reading) {
        pending_io_error = error_not_open_for_reading;
        return text;
    }
    if (greatest_length > line_text_capacity) greatest_length = line_text_capacity;
    while (text.length < greatest_length) {
        int byte = detail::peek_byte(channel);
        if (byte < 0 || byte == cr || byte == sub) break;
        text.bytes[text.length++] = static_cast<std::uint8_t>(byte);
        detail::take_byte(channel);
    }
    return text;
}

void close_text(TextChannel& channel) {
    detail::attend_host_events();
    if (detail::run_ending()) return;
    if (channel.state == ChannelState::closed || !detail::is_file_channel(channel)) {
        pending_io_error = error_not_open;
        return;
    }
    if (channel.state == ChannelState::writing) detail::write_file_block(channel);
    if (::close(channel.fd) != 0 && errno != EINTR) store_error(errno, FileAccess::closing);
    channel.fd = -1;
    channel.state = ChannelState::closed;
    channel.position = 0;
    channel.filled = 0;
}

}  // namespace console_io
