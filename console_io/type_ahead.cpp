/*
 * Feeds key reading from two queues: one file-wide ring of bytes and, behind it, the attached
 * terminal's input. attach_type_ahead comes first; without a terminal only the ring can give
 * bytes. During output, take_in_type_ahead_if_filling moves bytes from the terminal to the ring's
 * tail, and take_type_ahead_byte empties the ring before it asks the terminal, so keys keep their
 * order. Both key byte sources run the same deadline loop, byte_within, and differ in the take
 * function they pass it.
 */
#include "type_ahead.hpp"

#include <array>
#include <chrono>

#include "key_codes.hpp"
#include "signal_flags.hpp"

namespace console_io::detail {

namespace {

// A ring of bytes; put_back always finds room, since it follows a take.
struct OwnTypeAhead {
    HostTerminal* host = nullptr;
    std::array<std::uint8_t, own_type_ahead_capacity> bytes{};
    int first = 0;
    int count = 0;

    void push(std::uint8_t byte) {
        if (count == own_type_ahead_capacity) return;
        // The tail wraps: with first 4090 and count 10 the byte lands in slot 4.
        bytes[static_cast<std::size_t>((first + count) % own_type_ahead_capacity)] = byte;
        ++count;
    }
    std::uint8_t pop() {
        std::uint8_t byte = bytes[static_cast<std::size_t>(first)];
        first = (first + 1) % own_type_ahead_capacity;
        --count;
        return byte;
    }
    void push_front(std::uint8_t byte) {
        if (count == own_type_ahead_capacity) return;
        // Adding the capacity before the remainder keeps the index from going negative: 0 steps
        // back to 4095.
        first = (first + own_type_ahead_capacity - 1) % own_type_ahead_capacity;
        bytes[static_cast<std::size_t>(first)] = byte;
        ++count;
    }
};

OwnTypeAhead own;

}  // namespace

void attach_type_ahead(HostTerminal* host) {
    own.host = host;
    own.first = 0;
    own.count = 0;
}

void take_in_type_ahead_if_filling() {
    if (own.host == nullptr) return;
    int queued = own.host->input_queued();
    if (queued <= terminal_queue_filling) return;
    // Only what waits now: keys that keep coming do not hold the output up.
    for (; queued > 0; --queued) {
        auto byte = own.host->take_input_byte();
        if (!byte) return;
        // The break key goes into the flag, not the ring, and the keys behind it are still moved.
        if (*byte == key::ctrl_c)
            break_pending = 1;
        else
            own.push(*byte);
    }
}

bool type_ahead_waiting() { return own.count > 0 || (own.host != nullptr && own.host->input_waiting()); }

std::optional<std::uint8_t> take_terminal_byte() {
    if (own.host == nullptr || !own.host->input_waiting()) return std::nullopt;
    return own.host->take_input_byte();
}

std::optional<std::uint8_t> take_type_ahead_byte() {
    if (own.count > 0) return own.pop();
    return take_terminal_byte();
}

void put_back_type_ahead_byte(std::uint8_t byte) { own.push_front(byte); }

void keep_in_type_ahead(std::uint8_t byte) { own.push(byte); }

void discard_all_type_ahead() {
    own.first = 0;
    own.count = 0;
    if (own.host != nullptr) own.host->discard_input();
}

namespace {

// The next byte that `take` gives within the time; the wait runs to its deadline whatever
// wakes it.
template <typename Take>
std::optional<std::uint8_t> byte_within(HostTerminal& host, int milliseconds, Take take) {
    const auto deadline = host.now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Taking comes before the time check, so a byte already there is returned even with 0 ms
        // left.
        if (auto byte = take()) return byte;
        // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - host.now()).count();
        if (left <= 0) return std::nullopt;
        InputState state = host.wait_for_input(static_cast<int>(left));
        if (state == InputState::timeout || state == InputState::gone) return std::nullopt;
    }
}

}  // namespace

std::optional<std::uint8_t> TypeAheadKeyBytes::next_byte_within(int milliseconds) {
    return byte_within(host_, milliseconds, take_type_ahead_byte);
}

std::optional<std::uint8_t> TerminalKeyBytes::next_byte_within(int milliseconds) {
    return byte_within(host_, milliseconds, take_terminal_byte);
}

void TerminalKeyBytes::put_back(std::uint8_t byte) {
    if (count_ < given_back_.size()) given_back_[count_++] = byte;
}

// Takes the last given back first: after b and then a were given back, a enters the ring before b.
void TerminalKeyBytes::keep_given_back() {
    while (count_ > 0) keep_in_type_ahead(given_back_[--count_]);
}

}  // namespace console_io::detail
