#include "halving.hpp"

namespace power_product {

// The products and sums are formed on unsigned copies, where wrapping modulo 2^32 is defined,
// and read back as two's-complement values.

std::int32_t halving_power(std::int32_t base, std::int32_t exponent) {
    std::uint32_t result = 1;
    std::uint32_t factor = static_cast<std::uint32_t>(base);
    while (exponent != 0) {
        if (exponent % 2 == 0) {
            factor = factor * factor;
            exponent = exponent / 2;
        } else {
            result = factor * result;
            exponent = exponent - 1;
        }
    }
    return static_cast<std::int32_t>(result);
}

std::int32_t halving_product(std::int32_t multiplicand, std::int32_t multiplier) {
    if (multiplier == 0) return 0;
    std::uint32_t sum = 0;
    std::uint32_t doubled = static_cast<std::uint32_t>(multiplicand);
    while (multiplier != 1) {
        if (multiplier % 2 == 0) {
            doubled = doubled << 1;
            multiplier = multiplier / 2;
        } else {
            sum = sum + doubled;
            multiplier = multiplier - 1;
        }
    }
    return static_cast<std::int32_t>(doubled + sum);
}

}  // namespace power_product
