/*
 * Sends text straight to the file descriptor, unbuffered, until none is left or a write fails.
 */
#include "standard_output.hpp"

#include <unistd.h>

#include <cerrno>

namespace console_io::detail {

bool write_to_standard_output(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        // A result of 0 counts as failure and is not retried.
        if (written > 0)
            text.remove_prefix(static_cast<std::size_t>(written));
        else if (!(written < 0 && errno == EINTR))
            return false;
    }
    return true;
}

}  // namespace console_io::detail
