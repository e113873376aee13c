#include "run/standard_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace console_io::detail {

bool write_to_standard_output(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written > 0)
            text.remove_prefix(static_cast<std::size_t>(written));
        else if (!(written < 0 && errno == EINTR))
            return false;
    }
    return true;
}

bool write_pieces_to_standard_output(std::initializer_list<std::string_view> pieces) {
    std::array<char, 1024> buffer;
    std::size_t filled = 0;
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            if (filled == buffer.size()) {
                if (!write_to_standard_output({buffer.data(), filled})) return false;
                filled = 0;
            }
            const std::size_t count = std::min(piece.size(), buffer.size() - filled);
            std::copy_n(piece.data(), count, buffer.data() + filled);
            filled += count;
            piece.remove_prefix(count);
        }
    }
    return write_to_standard_output({buffer.data(), filled});
}

}  // namespace console_io::detail
