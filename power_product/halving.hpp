// The halving loops of power_product, in 32-bit arithmetic that wraps modulo 2^32.
#pragma once

#include <cstdint>

namespace power_product {

// base^exponent: squares the base while the exponent is even, multiplies it into the result
// while the exponent is odd. 0^0 is 1. Both arguments are 0 or more.
std::int32_t halving_power(std::int32_t base, std::int32_t exponent);

// multiplicand * multiplier: doubles the multiplicand while the multiplier is even, adds it
// to the sum while the multiplier is odd, and stops at a multiplier of 1. Both are 0 or more.
std::int32_t halving_product(std::int32_t multiplicand, std::int32_t multiplier);

}  // namespace power_product
