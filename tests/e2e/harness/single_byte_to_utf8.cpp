/*
 * Fills a table with the UTF-8 text of each of the 256 byte values, one iconv() call apiece, and
 * then converts by lookup alone. The iconv descriptor is therefore needed only in the constructor.
 */
#include "single_byte_to_utf8.hpp"

#include <iconv.h>

#include <stdexcept>

namespace e2e {

SingleByteToUtf8::SingleByteToUtf8(const std::string& codeset) {
    iconv_t to_utf8 = iconv_open("UTF-8", codeset.c_str());
    if (to_utf8 == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv cannot convert from " + codeset);
    }
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        char out[8];
        char* in_next = &in;
        std::size_t in_left = 1;
        char* out_next = out;
        std::size_t out_left = sizeof out;
        // Puts the descriptor back into its initial state, so that a byte that failed cannot
        // affect the next one.
        iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
        const bool converted = iconv(to_utf8, &in_next, &in_left, &out_next, &out_left) != static_cast<std::size_t>(-1);
        utf8_of_byte_[static_cast<std::size_t>(byte)] = converted ? std::string(out, out_next) : "\xEF\xBF\xBD";
    }
    iconv_close(to_utf8);
}

std::string SingleByteToUtf8::converted(std::string_view bytes) const {
    std::string utf8;
    // The cast matters where char is signed: byte 0xE1 would otherwise be a negative index and not
    // 225.
    for (char byte : bytes) utf8 += utf8_of_byte_[static_cast<unsigned char>(byte)];
    return utf8;
}

}  // namespace e2e
