#include "screen/recent_output.hpp"

#include <algorithm>
#include <cstring>

#include "screen/line_feeds.hpp"
#include "text/byte_codes.hpp"

namespace console_io {

void RecentOutput::reset(std::size_t capacity) {
    capacity_ = std::max<std::size_t>(capacity, 2);
    bytes_.take(capacity_ + block_size);
    restart_at_clear();
}

void RecentOutput::restart_at_clear() {
    start_ = 0;
    end_ = 0;
    on_screen_ = 0;
    write_at_ = 0;
    bottom_from_ = no_offset;
    starts_at_clear_ = true;
    at_known_state_ = true;
}

void RecentOutput::cursor_reached_bottom() {
    if (bottom_from_ == no_offset) bottom_from_ = on_screen_;
}

void RecentOutput::append_with_room_made(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t capacity = capacity_;
    if (count > capacity) {
        // Only the last bytes can stay; the ones before them are dropped unseen (they went
        // onto the screen some other way).
        end_ += count - capacity;
        write_at_ = static_cast<std::size_t>(end_ % capacity);
        bytes += count - capacity;
        count = capacity;
    }
    if (end_ + count - start_ > capacity) {
        start_ = std::max(start_ + capacity / 8, end_ + count - capacity);
        starts_at_clear_ = false;
        at_known_state_ = false;
    }
    const std::size_t before_wrap = std::min(count, capacity - write_at_);
    std::memcpy(bytes_.data() + write_at_, bytes, before_wrap);
    std::memcpy(bytes_.data(), bytes + before_wrap, count - before_wrap);
    end_ += count;
    write_at_ = static_cast<std::size_t>(end_ % capacity);
    if (!at_known_state_) find_known_state();
}

std::optional<std::uint64_t> RecentOutput::bottom_line_start_before(std::uint64_t feeds) const {
    if (empty() || bottom_from_ == no_offset) return std::nullopt;
    const std::uint64_t earliest = std::max(start_, bottom_from_);
    // Back from the end, in the piece of the room before `before`, then in the one before
    // that. While many line feeds are still to pass, the bytes before `before` that hold at
    // most as many are counted at once (line_feeds_in),
    // the last few a line feed at a time (memrchr passes over the bytes between them).
    constexpr std::uint64_t counted_while_more_than = 64;
    std::uint64_t after = 0;
    std::uint64_t before = end_;
    while (before > earliest + 1) {
        const auto piece_end = static_cast<std::size_t>((before - 1) % capacity_) + 1;
        const auto span = static_cast<std::size_t>(std::min<std::uint64_t>(before - earliest, piece_end));
        const std::uint8_t* const end_in_room = bytes_.data() + piece_end;
        if (after + counted_while_more_than < feeds) {
            // No line feed among them can be the one looked for.
            const auto counted = static_cast<std::size_t>(std::min<std::uint64_t>(span, feeds - after));
            after += static_cast<std::uint64_t>(
                line_feeds_in(end_in_room - counted, static_cast<int>(counted), static_cast<int>(counted)));
            before -= counted;
            continue;
        }
        const void* found = memrchr(end_in_room - span, detail::lf, span);
        if (found == nullptr) {
            before -= span;
            continue;
        }
        const std::uint64_t lf_at =
            before - static_cast<std::uint64_t>(end_in_room - static_cast<const std::uint8_t*>(found));
        // The line feed came with the cursor on the bottom row; after a CR, it leaves the cursor
        // in the first column of a blank bottom row.
        if (after >= feeds && lf_at > earliest && at(lf_at - 1) == detail::cr) return lf_at + 1;
        ++after;
        before = lf_at;
    }
    return std::nullopt;
}

void RecentOutput::find_known_state() {
    std::uint64_t from = start_ + 2;
    if (bottom_from_ == no_offset) {
        from = end_ + 1;
    } else if (from < bottom_from_) {
        from = bottom_from_;
    }
    for (std::uint64_t p = from; p <= end_; ++p) {
        if (at(p - 2) == detail::cr && at(p - 1) == detail::lf) {
            start_ = p;
            at_known_state_ = true;
            return;
        }
    }
    // Only the last byte may still be the CR of a line end that begins the kept bytes.
    if (end_ > start_) start_ = end_ - 1;
}

}  // namespace console_io
