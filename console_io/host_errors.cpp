#include "host_errors.hpp"

#include <cerrno>

namespace console_io::detail {

std::uint16_t error_number_for(int host_error, FileAccess access) {
    switch (host_error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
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

}  // namespace console_io::detail
