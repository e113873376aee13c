// Internal: room for an array taken at once at its full size, its elements left unwritten.
// The memory counts against an address-space limit as soon as it is taken, so that running
// out comes at start-up; its pages join the resident size only once something is written into
// them, so that a short run costs only what it uses.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace console_io {

template <typename T>
class UntouchedRoom {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    // Room for `count` elements, none written; what was held before is given back first.
    void take(std::size_t count) {
        elements_.reset();
        elements_.reset(static_cast<T*>(::operator new(count * sizeof(T))));
    }

    T* data() { return elements_.get(); }
    const T* data() const { return elements_.get(); }
    T& operator[](std::size_t index) { return elements_.get()[index]; }
    const T& operator[](std::size_t index) const { return elements_.get()[index]; }

private:
    struct GiveBack {
        void operator()(T* elements) const { ::operator delete(elements); }
    };
    std::unique_ptr<T, GiveBack> elements_;
};

}  // namespace console_io
