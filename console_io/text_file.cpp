#include "text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "byte_codes.hpp"
#include "channel_devices.hpp"
#include "host_errors.hpp"

namespace console_io {

namespace {

using detail::cr;
using detail::error_access_denied;
using detail::error_missing_path;
using detail::error_not_open;
using detail::error_not_open_for_reading;
using detail::error_short_write;
using detail::FileAccess;
using detail::sub;

void store_error(int host_error, FileAccess access) {
    pending_io_error = detail::error_number_for(host_error, access);
}

void keep_name(TextChannel& channel, const LineText& name) {
    channel.name_length = name.length < file_name_capacity ? name.length : file_name_capacity;
    for (int i = 0; i < channel.name_length; ++i)
        channel.name[static_cast<std::size_t>(i)] = static_cast<char>(name.bytes[static_cast<std::size_t>(i)]);
    channel.name[channel.name_length] = '\0';
}

// A missing file inside a directory that is itself missing is a missing path (3), not a
// missing file (2).
std::uint16_t missing_file_or_path(const TextChannel& channel) {
    std::array<char, file_name_capacity + 1> directory = channel.name;
    // open() saw the name up to its first NUL byte.
    int slash = static_cast<int>(std::strlen(directory.data())) - 1;
    while (slash > 0 && directory[static_cast<std::size_t>(slash)] != '/') --slash;
    if (slash <= 0) return 2;
    directory[static_cast<std::size_t>(slash)] = '\0';
    struct stat status {};
    return ::stat(directory.data(), &status) == 0 ? 2 : error_missing_path;
}

void open_file(TextChannel& channel, const LineText& name, ChannelState state, int flags) {
    if (channel.state != ChannelState::closed) close_text(channel);
    keep_name(channel, name);
    channel.state = ChannelState::closed;
    channel.device = ChannelDevice::file;
    channel.position = 0;
    channel.filled = 0;
    channel.physical_end = false;
    channel.failed_block_ahead = 0;
    int fd = ::open(channel.name.data(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        int host_error = errno;
        pending_io_error = host_error == ENOENT ? missing_file_or_path(channel)
                                                : detail::error_number_for(host_error, FileAccess::opening);
        return;
    }
    // A directory opens for reading on this host; it is no text file.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        pending_io_error = error_access_denied;
        return;
    }
    channel.fd = fd;
    channel.state = state;
}

}  // namespace

namespace detail {

void read_file_block(TextChannel& channel) {
    channel.position = 0;
    channel.filled = 0;
    ssize_t got;
    do {
        got = ::read(channel.fd, channel.buffer.data(), channel.buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        store_error(errno, FileAccess::reading);
        return;
    }
    if (got == 0) channel.physical_end = true;
    channel.filled = static_cast<std::uint8_t>(got);
}

void write_file_block(TextChannel& channel) {
    if (channel.filled == 0) return;
    if (channel.failed_block_ahead != 0) {
        pending_io_error = std::exchange(channel.failed_block_ahead, std::uint16_t{0});
        channel.filled = 0;
        return;
    }
    ssize_t written;
    do {
        written = ::write(channel.fd, channel.buffer.data(), channel.filled);
    } while (written < 0 && errno == EINTR);
    // What the file system took stays in the file; a short block is not retried.
    if (written < 0)
        store_error(errno, FileAccess::writing);
    else if (written < channel.filled)
        pending_io_error = error_short_write;
    channel.filled = 0;
}

}  // namespace detail

void open_read(TextChannel& channel, const LineText& name) {
    detail::attend_signals();
    open_file(channel, name, ChannelState::reading, O_RDONLY);
}

void open_write(TextChannel& channel, const LineText& name) {
    detail::attend_signals();
    open_file(channel, name, ChannelState::writing, O_WRONLY | O_CREAT | O_TRUNC);
}

bool at_end(TextChannel& channel) {
    detail::attend_signals();
    if (pending_io_error != 0) return true;
    if (channel.state != ChannelState::reading) {
        pending_io_error = error_not_open_for_reading;
        return true;
    }
    int byte = detail::peek_byte(channel);
    return byte < 0 || byte == sub;
}

LineText read_text(TextChannel& channel, int greatest_length) {
    detail::attend_signals();
    LineText text;
    if (pending_io_error != 0) return text;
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
    detail::attend_signals();
    if (channel.state == ChannelState::closed || channel.device != ChannelDevice::file) {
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
