#include "channels/list_entries.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "channels/channel_device.hpp"
#include "channels/decimal_form.hpp"
#include "channels/text_file.hpp"
#include "host/signal_flags.hpp"
#include "text/byte_codes.hpp"

namespace console_io::detail {

namespace {

// The longest entry with its separator: "-32768" and two bytes.
constexpr int longest_entry = 8;

// Whether write statements on the channel would only append bytes to its buffer, as long as
// it does not fill: open for writing, and a statement end that leaves the bytes where they
// are (a file, or console_out while its bytes may wait).
bool statement_only_appends(const TextChannel& channel) {
    if (channel.state != ChannelState::writing) return false;
    return is_file_channel(channel) || (&channel == &console_out && console_output_may_wait());
}

// The line last appended, formed whole. A listing's next line mostly begins with the entries
// of the line before, whose bytes are then taken as they stand instead of being formed again.
struct FormedLine {
    // The separator's length and bytes in one number; none matches it before the first line.
    std::uint32_t separator_key = ~0u;
    std::array<std::uint8_t, 2> separator{};
    int separator_length = 0;
    // For every value below 100: its digits and the separator in the low four bytes, the
    // number of those bytes above them, so that forming such an entry is one load and one store.
    std::array<std::uint64_t, 100> short_forms{};
    // entries[1..count] are formed.
    int count = 0;
    std::array<std::int16_t, direct_entries_limit + 1> entries{};
    // ends[j]: how many bytes entries[1..j] take with their separators; ends[0] is 0.
    std::array<std::uint16_t, direct_entries_limit + 1> ends{};
    // Behind the longest line: the rest of the word stored whole at its last entry, or a line end.
    std::array<std::uint8_t, direct_entries_limit * longest_entry + 4> bytes{};
};

FormedLine formed;

// The separator's length and first two bytes as one number: the first three bytes of the
// LineText. Equal keys give equal separators of up to two bytes, in one comparison a line.
std::uint32_t separator_key(const LineText& separator) {
    static_assert(offsetof(LineText, length) == 0 && offsetof(LineText, bytes) == 1);
    std::uint32_t word = 0;
    std::memcpy(&word, &separator, sizeof word);
    if constexpr (std::endian::native == std::endian::little) return word & 0xFFFFFFu;
    return word >> 8;
}

void take_separator(const LineText& separator, std::uint32_t key) {
    formed.separator_key = key;
    formed.separator_length = separator.length;
    formed.separator = {separator.bytes[0], separator.bytes[1]};
    for (int v = 0; v < 100; ++v) {
        std::array<std::uint8_t, 4> bytes{};
        int length = 0;
        if (v >= 10) bytes[static_cast<std::size_t>(length++)] = static_cast<std::uint8_t>('0' + v / 10);
        bytes[static_cast<std::size_t>(length++)] = static_cast<std::uint8_t>('0' + v % 10);
        for (int i = 0; i < separator.length; ++i)
            bytes[static_cast<std::size_t>(length++)] = separator.bytes[static_cast<std::size_t>(i)];
        formed.short_forms[static_cast<std::size_t>(v)] =
            static_cast<std::uint64_t>(length) << 32 | std::bit_cast<std::uint32_t>(bytes);
    }
    formed.count = 0;
}

// Four entries from entries[at] on as one number.
std::uint64_t four_entries(const std::int16_t* entries, int at) {
    std::uint64_t word = 0;
    std::memcpy(&word, entries + at, sizeof word);
    return word;
}

// Which of four entries, taken as one number by four_entries, is the first to differ.
int first_differing_entry(std::uint64_t differ) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(differ) / 16;
    return std::countl_zero(differ) / 16;
}

// How many of entries[1..last] stand in formed as they are, from the first on. Four at a
// time, which takes fewer steps than one at a time: the first that differs is found from the
// lowest differing bit, and the last four overlap those before.
int formed_already(const std::int16_t* entries, int last) {
    const int comparable = std::min(last, formed.count);
    const std::int16_t* const kept = formed.entries.data();
    if (comparable < 4) {
        int at = 1;
        while (at <= comparable && entries[at] == kept[at]) ++at;
        return at - 1;
    }
    for (int at = 1;; at += 4) {
        at = std::min(at, comparable - 3);
        const std::uint64_t differ = four_entries(entries, at) ^ four_entries(kept, at);
        if (differ != 0) return at - 1 + first_differing_entry(differ);
        if (at + 3 == comparable) return comparable;
    }
}

// Writes the decimal form of a value of 100 or more, or below 0, and the separator at `to`;
// gives the number of bytes. Out of line, so that the loop forming the short entries stays short.
[[gnu::noinline]] std::size_t form_long_entry(std::int16_t entry, std::uint8_t* to) {
    DecimalForm digits;
    const int first_digit = decimal_form(entry, digits);
    const auto digit_count = digits.size() - static_cast<std::size_t>(first_digit);
    const auto separator_length = static_cast<std::size_t>(formed.separator_length);
    std::memcpy(to, digits.data() + first_digit, digit_count);
    std::memcpy(to + digit_count, formed.separator.data(), separator_length);
    return digit_count + separator_length;
}

// Forms entries[from..last] behind the bytes of entries[1..from-1], as write_int and
// write_text would write them: a value below 100 from its short form, stored whole.
void form_entries(const std::int16_t* entries, int from, int last) {
    std::uint8_t* const bytes = formed.bytes.data();
    std::size_t used = formed.ends[static_cast<std::size_t>(from - 1)];
    for (int j = from; j <= last; ++j) {
        // Read once: the byte stores below may alias it.
        const std::int16_t entry = entries[j];
        const std::size_t value = static_cast<std::uint16_t>(entry);
        if (value < 100) {
            const std::uint64_t form = formed.short_forms[value];
            const auto word = static_cast<std::uint32_t>(form);
            std::memcpy(bytes + used, &word, sizeof word);
            used += form >> 32;
        } else {
            used += form_long_entry(entry, bytes + used);
        }
        formed.entries[static_cast<std::size_t>(j)] = entry;
        formed.ends[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(used);
    }
}

// The first entry from `from` on whose bytes do not end by `limit`.
int first_entry_beyond(int from, int limit) {
    int j = from;
    while (formed.ends[static_cast<std::size_t>(j)] <= limit) ++j;
    return j;
}

// Copies count bytes (at most 128) to two places, in pieces of fixed size that the compiler
// turns into a few moves; the last piece ends at the last byte and may cover bytes again.
// Always inlined: a call on every line would cost more than the moves it makes.
[[gnu::always_inline]] inline void copy_to_both(std::uint8_t* to_first, std::uint8_t* to_second,
                                                const std::uint8_t* from, std::size_t count) {
    // Inlined by force: the checked copies of _FORTIFY_SOURCE would otherwise make the
    // compiler keep the lambda as a call of its own on every piece.
    const auto copy = [&](std::size_t at, auto size) __attribute__((always_inline)) {
        std::memcpy(to_first + at, from + at, size);
        std::memcpy(to_second + at, from + at, size);
    };
    if (count >= 16) {
        for (std::size_t at = 0; at + 16 < count; at += 16) copy(at, std::integral_constant<std::size_t, 16>{});
        copy(count - 16, std::integral_constant<std::size_t, 16>{});
    } else if (count >= 8) {
        copy(0, std::integral_constant<std::size_t, 8>{});
        copy(count - 8, std::integral_constant<std::size_t, 8>{});
    } else if (count >= 4) {
        copy(0, std::integral_constant<std::size_t, 4>{});
        copy(count - 4, std::integral_constant<std::size_t, 4>{});
    } else {
        for (std::size_t at = 0; at < count; ++at) copy(at, std::integral_constant<std::size_t, 1>{});
    }
}

constexpr std::array<std::uint8_t, 2> line_end = {cr, lf};

// Appends formed.bytes[start..end) to both buffers, which neither overflows. Always inlined:
// it is the common case's copy, and its channels' fields stay in registers.
[[gnu::always_inline]] inline void append_to_both(TextChannel& first, TextChannel& second, int start, int end) {
    const auto length = static_cast<std::size_t>(end - start);
    copy_to_both(first.buffer.data() + first.filled, second.buffer.data() + second.filled, formed.bytes.data() + start,
                 length);
    first.filled = static_cast<std::uint8_t>(first.filled + length);
    second.filled = static_cast<std::uint8_t>(second.filled + length);
}

// Whether the bytes that fill a buffer may go in here too: console_out and a regular file
// holding the same number of bytes, so that both become full at the same byte. While
// console_out's bytes may wait, showing its full buffer neither fails nor acts on a break, and
// a regular file's block write is not interrupted, so no stop or break acts in the middle of
// an entry.
bool fills_go_in_directly(const TextChannel& first, const TextChannel& second) {
    return &first == &console_out && second.regular_file && first.filled == second.filled;
}

// Passes on the two full buffers as the statements of the entry that filled them would: the
// screen's bytes are shown, then the file's block is written. False when the block failed.
bool pass_on_full_buffers(TextChannel& screen, TextChannel& file) {
    screen.device->take_full_buffer(screen);
    file.device->take_full_buffer(file);
    return pending_io_error == 0;
}

// A separator not seen before: taken when it has at most two bytes. Out of line, since it
// comes once a listing.
[[gnu::noinline]] bool take_new_separator(const LineText& separator, std::uint32_t key) {
    if (separator.length > 2) return false;
    take_separator(separator, key);
    return true;
}

// The rest of the line from formed.bytes[start] on, where entries[from] begins or the
// buffers filled last, when it does not go in at once: where the buffers fill, the bytes up to
// there go in, the full buffers are passed on, and the rest follows. The line end goes in only
// while no signal or break needs attention: the line end's statements attend to what came
// during the line. Kept out of line, so that the common case needs fewer registers.
[[gnu::noinline]] int append_across_fills(TextChannel& first, TextChannel& second, int from, int last, int start) {
    const auto end_of = [](int j) { return static_cast<int>(formed.ends[static_cast<std::size_t>(j)]); };
    const int end = end_of(last);
    const int line_end_statements = last + 1;
    const int none_left = last + 2;
    for (;;) {
        const int room = channel_buffer_size - 1 - std::max(first.filled, second.filled);
        // A line end that has begun, its CR having filled the buffers, goes in whole.
        const bool line_end_now = start > end || (host_event_pending | break_pending) == 0;
        const int upto = line_end_now ? end + 2 : end;
        if (upto - start <= room) {
            append_to_both(first, second, start, upto);
            return line_end_now ? none_left : line_end_statements;
        }
        if (!fills_go_in_directly(first, second)) {
            // Up to the entry that fills a buffer, or up to the line end; start is where
            // entries[from] begins.
            if (end - start <= room) {
                append_to_both(first, second, start, end);
                return line_end_statements;
            }
            const int filling = first_entry_beyond(from, start + room);
            append_to_both(first, second, start, end_of(filling - 1));
            return filling;
        }
        const int full_at = start + channel_buffer_size - first.filled;
        append_to_both(first, second, start, full_at);
        if (!pass_on_full_buffers(first, second)) {
            // The screen's statement of the entry, or line end, whose byte filled the buffers
            // came before the file's, which stopped at the failed block.
            const int filling_end = full_at > end ? end + 2 : end_of(first_entry_beyond(from, full_at - 1));
            const auto rest = static_cast<std::size_t>(filling_end - full_at);
            std::memcpy(first.buffer.data(), formed.bytes.data() + full_at, rest);
            first.filled = static_cast<std::uint8_t>(rest);
            return none_left;
        }
        start = full_at;
    }
}

}  // namespace

int append_entries_directly(TextChannel& first, TextChannel& second, const std::int16_t* entries, int from, int last,
                            const LineText& separator) {
    const int nothing = from;
    // A pending break is marked at console_out's next statement end: the statements take over.
    if ((pending_io_error | host_event_pending | break_pending) != 0 || run_ending()) return nothing;
    if (!statement_only_appends(first) || !statement_only_appends(second)) return nothing;
    // 1 <= from <= last + 1 <= direct_entries_limit + 1.
    if (static_cast<unsigned>(last) > direct_entries_limit ||
        static_cast<unsigned>(from - 1) > static_cast<unsigned>(last))
        return nothing;
    const std::uint32_t key = separator_key(separator);
    if (key != formed.separator_key && !take_new_separator(separator, key)) return nothing;
    const int same = formed_already(entries, last);
    if (same < last) form_entries(entries, same + 1, last);
    formed.count = last;

    // Mostly the rest of the line and its line end go in at once.
    const int start = formed.ends[static_cast<std::size_t>(from - 1)];
    const int end = formed.ends[static_cast<std::size_t>(last)];
    std::memcpy(formed.bytes.data() + end, line_end.data(), line_end.size());
    const int room = channel_buffer_size - 1 - std::max(first.filled, second.filled);
    if (end + 2 - start > room || (host_event_pending | break_pending) != 0)
        return append_across_fills(first, second, from, last, start);
    append_to_both(first, second, start, end + 2);
    return last + 2;
}

}  // namespace console_io::detail
