// Fuzz target: number_token_value on every token of 1 to 32 bytes above 32, compared with
// a model that reads the whole token in 128-bit arithmetic before judging its range.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "channels/number_token.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr __int128 int32_lowest = -(__int128{1} << 31);
constexpr __int128 int32_highest = (__int128{1} << 31) - 1;
constexpr __int128 uint32_highest = (__int128{1} << 32) - 1;

int digit_value(std::uint8_t byte, int base) {
    // 99 is above both bases, so a byte that is no digit fails the same test as a digit too large
    // for the base: 'A' gives 10, refused in base 10.
    int value = 99;
    if (byte >= '0' && byte <= '9') value = byte - '0';
    if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
    return value < base ? value : -1;
}

// 31 hex digits need 124 bits and 32 decimal digits fewer than 107, so nothing overflows.
std::optional<__int128> digits_value(const std::uint8_t* digits, std::size_t count, int base) {
    // A sign or $ with nothing behind it, such as "-" or "+$", has no value.
    if (count == 0) return std::nullopt;
    __int128 value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int digit = digit_value(digits[i], base);
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// Takes an optional sign, then either $ and hex digits or decimal digits. The length must be at
// least 1, since token[0] is read at once.
std::optional<std::int32_t> model_value(const std::uint8_t* token, std::size_t length) {
    std::size_t i = 0;
    bool negative = false;
    if (token[0] == '+' || token[0] == '-') {
        negative = token[0] == '-';
        i = 1;
    }
    if (i < length && token[i] == '$') {
        auto bits = digits_value(token + i + 1, length - i - 1, 16);
        // The value is judged, not the digit count, so leading zeros do no harm: $0000000001 is 1.
        if (!bits || *bits > uint32_highest) return std::nullopt;
        // Hex digits are a 32-bit pattern: $FFFFFFFF becomes -1, and -$FFFFFFFF therefore 1.
        __int128 value = *bits > int32_highest ? *bits - (uint32_highest + 1) : *bits;
        if (negative) value = -value;
        // Negating -2^31 leaves the same 32 bits.
        if (value > int32_highest) value -= uint32_highest + 1;
        return static_cast<std::int32_t>(value);
    }
    auto magnitude = digits_value(token + i, length - i, 10);
    if (!magnitude) return std::nullopt;
    // The sign is applied before the range test, so -2147483648 passes and 2147483648 does not.
    __int128 value = negative ? -*magnitude : *magnitude;
    if (value < int32_lowest || value > int32_highest) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > static_cast<std::size_t>(console_io::number_token_capacity)) return 0;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] <= 32) return 0;
    auto value = console_io::number_token_value(data, static_cast<int>(size));
    // Two empty results are equal as well, so the refusal of a token is compared too.
    fuzz::require(value == model_value(data, size), "number_token_value differs from the model");
    return 0;
}
