#include "channels/number_token.hpp"

#include <cstdint>
#include <optional>

namespace console_io {

namespace {

int hex_digit_value(std::uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

std::optional<std::uint32_t> hex_bits(const std::uint8_t* digits, int count) {
    if (count == 0) return std::nullopt;
    std::uint32_t bits = 0;
    for (int i = 0; i < count; ++i) {
        int digit = hex_digit_value(digits[i]);
        if (digit < 0 || (bits >> 28) != 0) return std::nullopt;
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    return bits;
}

// The magnitude of a decimal token, up to 2^31 (which only a "-" makes valid).
std::optional<std::uint32_t> decimal_magnitude(const std::uint8_t* digits, int count) {
    if (count == 0) return std::nullopt;
    constexpr std::uint64_t limit = std::uint64_t{1} << 31;
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
        value = value * 10 + (digits[i] - '0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::int32_t> number_token_value(const std::uint8_t* token, int length) {
    int i = 0;
    bool negative = false;
    if (i < length && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    std::uint32_t bits = 0;
    if (i < length && token[i] == '$') {
        auto hex = hex_bits(token + i + 1, length - i - 1);
        if (!hex) return std::nullopt;
        bits = *hex;
    } else {
        auto magnitude = decimal_magnitude(token + i, length - i);
        if (!magnitude || (!negative && *magnitude > 0x7FFFFFFFu)) return std::nullopt;
        bits = *magnitude;
    }
    // Negation and the reading as two's complement are done on the unsigned bits.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

}  // namespace console_io
