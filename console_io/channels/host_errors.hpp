// Internal: the run-time error number of a failed host file operation.
#pragma once

#include <cstdint>

namespace console_io::detail {

enum class FileAccess : std::uint8_t { opening, reading, writing, closing };

// ENOENT 2; ENOTDIR 3; EMFILE/ENFILE 4; EACCES/EPERM/EISDIR/EROFS 5; EBADF 6;
// ENOSPC/EFBIG/EDQUOT 101; EIO 161 when reading, 160 otherwise; anything else 162.
std::uint16_t error_number_for(int host_error, FileAccess access);

// The number for ENOENT from opening the named file: 3 when the folder meant to hold it is
// missing (a path through a folder that does not exist, or a bare name in a current folder
// that has been deleted), 2 when only the file is missing.
std::uint16_t missing_file_error_number(const char* name);

}  // namespace console_io::detail
