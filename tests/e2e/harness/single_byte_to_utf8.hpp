// The bytes of a single-byte character set (ISO-8859-2, say) converted to UTF-8, for a
// terminal emulator that reads UTF-8.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace e2e {

class SingleByteToUtf8 {
public:
    // Throws when iconv cannot convert from the codeset.
    explicit SingleByteToUtf8(const std::string& codeset);

    // Each byte as its character in UTF-8; a byte that stands for no character as U+FFFD.
    std::string converted(std::string_view bytes) const;

private:
    std::array<std::string, 256> utf8_of_byte_;
};

}  // namespace e2e
