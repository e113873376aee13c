// The bytes put on the screen lately, kept from a point where the screen's state is known,
// so that rows the screen model skipped unseen can be formed again when someone wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace console_io {

class RecentOutput {
public:
    // Room for that many bytes, taken now; empty, starting on a cleared screen.
    void reset(std::size_t capacity);

    // The screen was cleared: the bytes that follow start on a cleared screen.
    void restart_at_clear();
    // The cursor stands on the bottom row now, and stays there until the next clear: a CR LF
    // from here on leaves a state known without the bytes before it.
    void cursor_reached_bottom();
    // The bytes go onto the screen next. The oldest are dropped when the room is full; what is
    // kept then starts right after a CR LF that came with the cursor on the bottom row.
    void append(const std::uint8_t* bytes, std::size_t count);

    // Whether the kept bytes start on a cleared screen; else they start right after a CR LF
    // with the cursor on the bottom row, in its first column, that row blank.
    bool starts_at_clear() const { return starts_at_clear_; }
    bool empty() const { return start_ == end_ || !at_known_state_; }
    // Calls take(bytes, count) for the kept bytes, oldest first, in at most two pieces. Nothing
    // when the kept bytes start at no known state.
    template <typename Take>
    void for_each_piece(Take take) const {
        if (empty()) return;
        const std::size_t capacity = bytes_.size();
        const std::size_t first = static_cast<std::size_t>(start_ % capacity);
        const std::size_t count = static_cast<std::size_t>(end_ - start_);
        const std::size_t before_wrap = count < capacity - first ? count : capacity - first;
        take(bytes_.data() + first, before_wrap);
        if (before_wrap < count) take(bytes_.data(), count - before_wrap);
    }

private:
    std::uint8_t at(std::uint64_t offset) const { return bytes_[static_cast<std::size_t>(offset % bytes_.size())]; }
    // Moves the start to the first CR LF with the cursor on the bottom row, or keeps only
    // what may still begin one.
    void find_known_state();

    std::vector<std::uint8_t> bytes_;
    // Offsets counted from the last clear: the kept bytes are [start_, end_).
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    // From this offset on the cursor stands on the bottom row; none known yet: no_offset.
    static constexpr std::uint64_t no_offset = ~std::uint64_t{0};
    std::uint64_t bottom_from_ = no_offset;
    bool starts_at_clear_ = true;
    bool at_known_state_ = true;
};

}  // namespace console_io
