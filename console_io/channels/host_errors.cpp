#include "channels/host_errors.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "text/byte_codes.hpp"

namespace console_io::detail {

std::uint16_t error_number_for(int host_error, FileAccess access) {
    switch (host_error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return error_missing_path;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return 5;
        case EBADF:
            return 6;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return 101;
        case EIO:
            return access == FileAccess::reading ? 161 : 160;
        default:
            return 162;
    }
}

std::uint16_t missing_file_error_number(const char* name) {
    char folder[256] = ".";
    if (const char* slash = std::strrchr(name, '/')) {
        std::size_t length = slash == name ? 1 : static_cast<std::size_t>(slash - name);
        if (length >= sizeof folder) return 2;
        std::memcpy(folder, name, length);
        folder[length] = '\0';
    }
    // A deleted folder that is still the current one has no links left.
    struct stat status {};
    bool folder_exists = ::stat(folder, &status) == 0 && status.st_nlink > 0;
    return folder_exists ? 2 : error_missing_path;
}

}  // namespace console_io::detail
