// The bytes put on the screen lately, kept from a point where the screen's state is known,
// so that rows the screen model skipped unseen can be formed again when someone wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "screen/untouched_room.hpp"

namespace console_io {

class RecentOutput {
public:
    // Room for that many bytes, taken now (written only as bytes come); empty, starting on a
    // cleared screen.
    void reset(std::size_t capacity);

    // The screen was cleared: the bytes that follow start on a cleared screen.
    void restart_at_clear();
    // The cursor stands on the bottom row now, and stays there until the next clear: a CR LF
    // from here on leaves a state known without the bytes before it.
    void cursor_reached_bottom();
    // The bytes go onto the screen next: they wait until take_waiting. The oldest are dropped
    // when the room is full; what is kept then starts right after a CR LF that came with the
    // cursor on the bottom row. Never more bytes wait than the room holds.
    void append(const std::uint8_t* bytes, std::size_t count) {
        // Mostly the bytes go in behind the others at once.
        if (fits_at_once(count)) {
            std::memcpy(bytes_.data() + write_at_, bytes, count);
            went_in(count);
            return;
        }
        append_with_room_made(bytes, count);
    }
    // append of the first `count` bytes of a block of block_size bytes: the whole block is
    // copied, in moves of a fixed size, which costs less than a copy of a length known only
    // at run time.
    static constexpr std::size_t block_size = 128;
    void append_block(const std::uint8_t* block, std::size_t count) {
        if (fits_at_once(count)) {
            std::memcpy(bytes_.data() + write_at_, block, block_size);
            went_in(count);
            return;
        }
        append_with_room_made(block, count);
    }
    // How many appended bytes have not gone onto the screen yet.
    std::size_t waiting() const { return static_cast<std::size_t>(end_ - on_screen_); }
    // Calls take(bytes, count, offset) for the waiting bytes, oldest first, in at most two
    // pieces, `offset` counting from the last clear; they are on the screen afterwards.
    template <typename Take>
    void take_waiting(Take take) {
        const std::uint64_t from = on_screen_;
        on_screen_ = end_;
        for_each_piece_of(from, end_, take);
    }
    // Where the bytes appended last end, counting from the last clear.
    std::uint64_t end_offset() const { return end_; }
    // The waiting bytes went onto the screen some other way.
    void all_on_screen() { on_screen_ = end_; }

    // Whether the kept bytes start on a cleared screen; else they start right after a CR LF
    // with the cursor on the bottom row, in its first column, that row blank.
    bool starts_at_clear() const { return starts_at_clear_; }
    bool empty() const { return start_ == end_ || !at_known_state_; }
    // Calls take(bytes, count, offset) for the kept bytes, oldest first, in at most two pieces.
    // Nothing when the kept bytes start at no known state.
    template <typename Take>
    void for_each_piece(Take take) const {
        if (!empty()) for_each_piece_of(start_, end_, take);
    }
    // The same for the kept bytes from `from` on (an offset among them).
    template <typename Take>
    void for_each_piece_from(std::uint64_t from, Take take) const {
        if (!empty()) for_each_piece_of(from, end_, take);
    }
    // The newest offset among the kept bytes that follows a CR LF with the cursor on the bottom
    // row, in its first column, and that has at least `feeds` line feeds after it: the bytes
    // from there on are a known state like the one the kept bytes start from when they do not
    // start at a clear. Nothing where no such offset is known.
    std::optional<std::uint64_t> bottom_line_start_before(std::uint64_t feeds) const;

private:
    template <typename Take>
    void for_each_piece_of(std::uint64_t from, std::uint64_t to, Take take) const {
        const std::size_t capacity = capacity_;
        const auto first = static_cast<std::size_t>(from % capacity);
        const auto count = static_cast<std::size_t>(to - from);
        const std::size_t before_wrap = count < capacity - first ? count : capacity - first;
        if (before_wrap > 0) take(bytes_.data() + first, before_wrap, from);
        if (before_wrap < count) take(bytes_.data(), count - before_wrap, from + before_wrap);
    }
    std::uint8_t at(std::uint64_t offset) const { return bytes_[static_cast<std::size_t>(offset % capacity_)]; }
    // Whether count bytes go in behind the others without wrapping round or dropping any; a
    // whole block fits in the room there (bytes_ has a block's room beyond the capacity).
    bool fits_at_once(std::size_t count) const {
        return end_ + count - start_ <= capacity_ && write_at_ + count <= capacity_ && at_known_state_;
    }
    void went_in(std::size_t count) {
        write_at_ += count;
        end_ += count;
    }
    // append where the bytes wrap round the end of the room or the oldest have to go: an
    // eighth of the room goes at once, so that finding a known state again is rare.
    void append_with_room_made(const std::uint8_t* bytes, std::size_t count);
    // Moves the start to the first CR LF with the cursor on the bottom row, or keeps only
    // what may still begin one.
    void find_known_state();

    UntouchedRoom<std::uint8_t> bytes_;
    std::size_t capacity_ = 0;
    // Offsets counted from the last clear: the kept bytes are [start_, end_), and those from
    // on_screen_ on wait.
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t on_screen_ = 0;
    // Where end_ lies in bytes_.
    std::size_t write_at_ = 0;
    // From this offset on the cursor stands on the bottom row; none known yet: no_offset.
    static constexpr std::uint64_t no_offset = ~std::uint64_t{0};
    std::uint64_t bottom_from_ = no_offset;
    bool starts_at_clear_ = true;
    bool at_known_state_ = true;
};

}  // namespace console_io
