#include "recent_output.hpp"

#include <algorithm>
#include <cstring>

#include "byte_codes.hpp"

namespace console_io {

void RecentOutput::reset(std::size_t capacity) {
    bytes_.assign(std::max<std::size_t>(capacity, 2), 0);
    restart_at_clear();
}

void RecentOutput::restart_at_clear() {
    start_ = 0;
    end_ = 0;
    on_screen_ = 0;
    bottom_from_ = no_offset;
    starts_at_clear_ = true;
    at_known_state_ = true;
}

void RecentOutput::cursor_reached_bottom() {
    if (bottom_from_ == no_offset) bottom_from_ = on_screen_;
}

void RecentOutput::append(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t capacity = bytes_.size();
    if (count > capacity) {
        // Only the last bytes can stay; the ones before them are dropped unseen (they went
        // onto the screen some other way).
        end_ += count - capacity;
        bytes += count - capacity;
        count = capacity;
    }
    const auto first = static_cast<std::size_t>(end_ % capacity);
    const std::size_t before_wrap = std::min(count, capacity - first);
    std::memcpy(bytes_.data() + first, bytes, before_wrap);
    std::memcpy(bytes_.data(), bytes + before_wrap, count - before_wrap);
    end_ += count;
    if (end_ - start_ > capacity) {
        start_ = end_ - capacity;
        starts_at_clear_ = false;
        at_known_state_ = false;
    }
    if (!at_known_state_) find_known_state();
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
