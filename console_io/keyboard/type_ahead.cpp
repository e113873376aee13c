#include "keyboard/type_ahead.hpp"

#include "host/signal_flags.hpp"
#include "keyboard/key_codes.hpp"

namespace console_io::detail {

void TypeAhead::attach(HostTerminal* host) {
    host_ = host;
    first_ = 0;
    count_ = 0;
}

void TypeAhead::push(TypedByte byte) {
    if (full()) return;
    bytes_[slot(count_)] = byte;
    ++count_;
}

void TypeAhead::take_in_if_filling() {
    if (host_ == nullptr) return;
    int queued = host_->input_queued();
    if (queued <= terminal_queue_filling) return;
    // Only what waits now: keys that keep coming do not hold the output up.
    for (; queued > 0; --queued) {
        auto byte = host_->take_input_byte();
        if (!byte) return;
        if (*byte == key::ctrl_c)
            break_pending = 1;
        else
            push(TypedByte{*byte, false});
    }
}

bool TypeAhead::waiting() { return count_ > 0 || (host_ != nullptr && host_->input_waiting()); }

bool TypeAhead::read_terminal_byte() {
    if (host_ == nullptr || count_ == places) return false;
    auto byte = host_->take_input_byte();
    if (!byte) return false;
    bytes_[slot(count_)] = TypedByte{*byte, false};
    ++count_;
    return true;
}

void TypeAhead::remove(int place) {
    if (place == 0) {
        first_ = (first_ + 1) % places;
    } else {
        for (int p = place; p + 1 < count_; ++p) (*this)[p] = (*this)[p + 1];
    }
    --count_;
}

void TypeAhead::cut_to(int size) { count_ = size; }

void TypeAhead::discard_all() {
    first_ = 0;
    count_ = 0;
    if (host_ != nullptr) host_->discard_input();
}

}  // namespace console_io::detail
