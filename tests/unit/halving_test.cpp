// halving_power and halving_product: the edge cases and a comparison with plain arithmetic
// modulo 2^32.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "halving.hpp"

namespace {

using power_product::halving_power;
using power_product::halving_product;

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(Halving, EdgeCases) {
    // Both functions wrap to 32 bits. 10^10 less 2 * 2^32 is 1410065408, 2^31 reads as int_min and
    // 2^32 leaves 0, while int_max * 2 is 2^32 - 2, which reads as -2. An exponent of 0 gives 1
    // even for base 0.
    const struct {
        std::int32_t a;
        std::int32_t b;
        std::int32_t power;
        std::int32_t product;
    } cases[] = {
        {0, 0, 1, 0},
        {5, 0, 1, 0},
        {0, 5, 0, 0},
        {2, 5, 32, 10},
        {3, 5, 243, 15},
        {3, 19, 1162261467, 57},
        {2, 31, int_min, 62},
        {2, 32, 0, 64},
        {10, 10, 1410065408, 100},
        {int_max, 2, 1, -2},
        {1, int_max, 1, int_max},
        {0, int_max, 0, 0},
        {int_max, 1, int_max, int_max},
        {int_max, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(halving_power(c.a, c.b), c.power);
        EXPECT_EQ(halving_product(c.a, c.b), c.product);
    }
}

// The exact results reduced modulo 2^32 and read as two's complement.
std::int32_t reference_power(std::int32_t base, std::int32_t exponent) {
    // The mask keeps the result below 2^32 after each step, so for a base that is not negative the
    // next product stays below 2^63 and fits in 64 bits. An exponent of 0 skips the loop and
    // leaves 1.
    std::uint64_t result = 1;
    for (std::int32_t i = 0; i < exponent; ++i) result = (result * static_cast<std::uint64_t>(base)) & 0xFFFFFFFFu;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
}

// Only the low 32 bits of the 64-bit product count: 65536 * 65536 is 2^32 and gives 0.
std::int32_t reference_product(std::int32_t a, std::int32_t b) {
    std::uint64_t product = static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
}

TEST(Halving, AgreesWithPlainArithmeticModulo2To32) {
    const std::int32_t values[] = {0,     1,       2,         3,         5,       7,           10,     15,    16,
                                   17,    100,     255,       256,       1000,    32767,       32768,  65535, 65536,
                                   65537, 1 << 20, 123456789, 999999999, 1 << 30, int_max - 1, int_max};
    for (std::int32_t a : values) {
        for (std::int32_t b : values) {
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
            EXPECT_EQ(halving_product(a, b), reference_product(a, b));
            // The reference multiplies once per unit of the exponent, so an exponent such as
            // int_max would take about two thousand million steps for each base.
            if (b <= 1000) {
                EXPECT_EQ(halving_power(a, b), reference_power(a, b));
            }
        }
    }
    // Consecutive exponents up to 70 run past the word size, where an even base has wrapped to 0
    // from exponent 32 on and an odd one has not.
    for (std::int32_t a : values)
        for (std::int32_t b = 0; b <= 70; ++b) {
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
            EXPECT_EQ(halving_power(a, b), reference_power(a, b));
            EXPECT_EQ(halving_product(a, b), reference_product(a, b));
        }
}

}  // namespace
