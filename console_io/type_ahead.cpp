#include "type_ahead.hpp"

#include <array>
#include <chrono>

#include "key_codes.hpp"
#include "signal_flags.hpp"

namespace console_io::detail {

namespace {

// A ring of bytes; push_front always finds room, since it follows a take.
struct OwnTypeAhead {
    HostTerminal* host = nullptr;
    std::array<TypedByte, own_type_ahead_capacity> bytes{};
    int first = 0;
    int count = 0;

    bool full() const { return count == own_type_ahead_capacity; }
    TypedByte& at(int index) { return bytes[static_cast<std::size_t>((first + index) % own_type_ahead_capacity)]; }
    void push(TypedByte byte) {
        if (full()) return;
        at(count) = byte;
        ++count;
    }
    TypedByte pop() {
        const TypedByte byte = at(0);
        first = (first + 1) % own_type_ahead_capacity;
        --count;
        return byte;
    }
    void push_front(TypedByte byte) {
        if (full()) return;
        first = (first + own_type_ahead_capacity - 1) % own_type_ahead_capacity;
        at(0) = byte;
        ++count;
    }
};

OwnTypeAhead own;

std::optional<TypedByte> take_terminal_byte() {
    if (own.host == nullptr || !own.host->input_waiting()) return std::nullopt;
    auto byte = own.host->take_input_byte();
    if (!byte) return std::nullopt;
    return TypedByte{*byte, false};
}

// Where the bytes of a keystroke after its first come from.
class KeystrokeSource {
public:
    virtual ~KeystrokeSource() = default;
    // The next byte, if one waits now.
    virtual std::optional<TypedByte> take() = 0;
    // Whether no further byte may be taken, whatever comes.
    virtual bool exhausted() const { return false; }
};

// The type-ahead, the own first.
class TypeAheadSource final : public KeystrokeSource {
public:
    std::optional<TypedByte> take() override { return take_type_ahead_byte(); }
};

// The terminal's queue only; what is taken is kept in the own type-ahead, if asked, while it
// has room.
class TerminalSource final : public KeystrokeSource {
public:
    explicit TerminalSource(bool keep) : keep_(keep) {}
    std::optional<TypedByte> take() override {
        if (exhausted()) return std::nullopt;
        auto byte = take_terminal_byte();
        if (byte && keep_) own.push(*byte);
        return byte;
    }
    bool exhausted() const override { return keep_ && own.full(); }

private:
    bool keep_;
};

// A keystroke's bytes as far as they were read.
struct KeystrokeRead {
    DecodedKey decoded;
    int length = 0;                      // the bytes that belong to it
    std::optional<TypedByte> left_over;  // the byte after it, taken, that begins the next one
    bool ended_by_time = false;          // no further byte came in time
    bool unfinished = false;             // the source ran dry in the middle of it
};

// The next byte from the source within the time; the wait runs to its deadline whatever wakes
// it.
std::optional<TypedByte> byte_within(HostTerminal& host, int milliseconds, KeystrokeSource& source) {
    const auto deadline = host.now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (auto byte = source.take()) return byte;
        if (source.exhausted()) return std::nullopt;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - host.now()).count();
        if (left <= 0) return std::nullopt;
        InputState state = host.wait_for_input(static_cast<int>(left));
        if (state == InputState::timeout || state == InputState::gone) return std::nullopt;
    }
}

// The one wait of a keystroke: for each further byte while the decoder needs more.
KeystrokeRead read_from(HostTerminal& host, TypedByte first, KeystrokeSource& source) {
    KeyDecoder decoder(host.erase_character());
    KeystrokeRead read;
    read.length = 1;
    KeyProgress progress = decoder.feed(first.byte);
    bool ends_here = first.ends_keystroke;
    while (progress == KeyProgress::need_more) {
        if (ends_here) {
            decoder.end();
            break;
        }
        auto next = byte_within(host, key_sequence_timeout_ms, source);
        if (!next) {
            if (source.exhausted()) {
                read.unfinished = true;
                return read;
            }
            decoder.end();
            read.ended_by_time = true;
            break;
        }
        progress = decoder.feed(next->byte);
        if (progress == KeyProgress::ended_before) {
            read.left_over = next;
        } else {
            ++read.length;
            ends_here = next->ends_keystroke;
        }
    }
    read.decoded = decoder.decoded();
    return read;
}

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
        if (*byte == key::ctrl_c)
            break_pending = 1;
        else
            own.push(TypedByte{*byte, false});
    }
}

bool type_ahead_waiting() { return own.count > 0 || (own.host != nullptr && own.host->input_waiting()); }

bool own_type_ahead_waiting() { return own.count > 0; }

std::optional<TypedByte> take_type_ahead_byte() {
    if (own.count > 0) return own.pop();
    return take_terminal_byte();
}

void discard_all_type_ahead() {
    own.first = 0;
    own.count = 0;
    if (own.host != nullptr) own.host->discard_input();
}

DecodedKey read_keystroke(HostTerminal& host, TypedByte first) {
    TypeAheadSource source;
    KeystrokeRead read = read_from(host, first, source);
    if (read.left_over) own.push_front(*read.left_over);
    return read.decoded;
}

std::optional<DecodedKey> TerminalKeystrokes::next() {
    const bool keep = keeping_ == Keeping::in_own_type_ahead;
    TerminalSource source(keep);
    std::optional<TypedByte> first = carried_;
    carried_.reset();
    if (!first) first = source.take();
    if (!first) return std::nullopt;
    KeystrokeRead read = read_from(host_, *first, source);
    if (read.unfinished) return std::nullopt;
    carried_ = read.left_over;
    last_length_ = read.length;
    // Decoded again from the own type-ahead, the keystroke ends where it ended now: also where
    // the byte that ended it, kept behind it, is taken out again (an answer's ESC).
    if (keep && (read.ended_by_time || read.left_over))
        own.at(own.count - (read.left_over ? 2 : 1)).ends_keystroke = true;
    return read.decoded;
}

bool TerminalKeystrokes::full() const { return keeping_ == Keeping::in_own_type_ahead && own.full(); }

void TerminalKeystrokes::take_back_last(int kept) {
    if (keeping_ != Keeping::in_own_type_ahead) return;
    own.count -= last_length_ - kept;
    if (kept > 0) own.at(own.count - 1).ends_keystroke = true;
}

}  // namespace console_io::detail
