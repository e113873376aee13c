// A typed number kept in a 16-bit variable.
#pragma once

#include <cstdint>

namespace compositions {

// The low 16 bits of the value as a two's-complement number: 65537 gives 1, 32768 gives
// -32768. No range check.
constexpr std::int16_t low_16_bits(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

}  // namespace compositions
