// LineText: a text of 0 to 255 bytes in code page 852.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/cp852.hpp"

namespace console_io {

inline constexpr int line_text_capacity = 255;

struct LineText {
    std::uint8_t length = 0;
    std::array<std::uint8_t, line_text_capacity> bytes{};

    // Appends as much of the given bytes as fits; the rest is cut off.
    constexpr void append(const std::uint8_t* data, int count) {
        for (int i = 0; i < count && length < line_text_capacity; ++i) bytes[length++] = data[i];
    }
};

// Equal only when the lengths and the bytes are the same: no folding, no trimming.
constexpr bool operator==(const LineText& a, const LineText& b) {
    if (a.length != b.length) return false;
    for (int i = 0; i < a.length; ++i)
        if (a.bytes[i] != b.bytes[i]) return false;
    return true;
}

// a immediately followed by b, cut to its first 255 bytes.
constexpr LineText join(const LineText& a, const LineText& b) {
    LineText joined = a;
    joined.append(b.bytes.data(), b.length);
    return joined;
}

namespace detail {
// Never defined: reaching it during constant evaluation makes the literal ill-formed.
void text_is_not_code_page_852();
}  // namespace detail

// Turns a UTF-8 literal into its code page 852 bytes at compile time. A character that
// code page 852 lacks, malformed UTF-8 or more than 255 bytes fail to compile.
consteval LineText cp852(std::string_view utf8) {
    LineText text;
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        int follow = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            follow = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            follow = 2;
        } else {
            detail::text_is_not_code_page_852();
        }
        if (i + follow >= utf8.size() && follow > 0) detail::text_is_not_code_page_852();
        for (int k = 1; k <= follow; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) detail::text_is_not_code_page_852();
            c = (c << 6) | (next & 0x3F);
        }
        i += follow + 1;
        std::uint8_t byte = 0;
        if (c < 32) {
            byte = static_cast<std::uint8_t>(c);
        } else {
            auto mapped = cp852_byte_of(c);
            if (!mapped) detail::text_is_not_code_page_852();
            byte = *mapped;
        }
        if (text.length == line_text_capacity) detail::text_is_not_code_page_852();
        text.bytes[text.length++] = byte;
    }
    return text;
}

}  // namespace console_io
