#include "list_entries.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "byte_codes.hpp"
#include "signal_flags.hpp"

namespace console_io {

namespace {

// The longest entry with its separator: "-32768" and two bytes.
constexpr int longest_entry = 8;

// The digits of every value below 100 at the start of a 4-byte word, the other bytes 0, so
// that a separator of up to two bytes can be put behind them with one OR.
constexpr std::array<std::uint32_t, 100> digit_words = [] {
    std::array<std::uint32_t, 100> words{};
    for (int v = 0; v < 100; ++v) {
        std::array<std::uint8_t, 4> bytes{};
        if (v < 10) {
            bytes[0] = static_cast<std::uint8_t>('0' + v);
        } else {
            bytes[0] = static_cast<std::uint8_t>('0' + v / 10);
            bytes[1] = static_cast<std::uint8_t>('0' + v % 10);
        }
        words[static_cast<std::size_t>(v)] = std::bit_cast<std::uint32_t>(bytes);
    }
    return words;
}();

// The separator's bytes placed behind `digits` digits in a word, the rest 0.
std::uint32_t separator_word(const LineText& separator, int digits) {
    std::array<std::uint8_t, 4> bytes{};
    for (int i = 0; i < separator.length; ++i)
        bytes[static_cast<std::size_t>(digits + i)] = separator.bytes[static_cast<std::size_t>(i)];
    return std::bit_cast<std::uint32_t>(bytes);
}

// Whether write statements on the channel would only append bytes to its buffer, as long as
// it does not fill: open for writing, and a statement end that leaves the bytes where they
// are (a file, or console_out while its bytes may wait and no break is pending).
bool statement_only_appends(const TextChannel& channel) {
    if (channel.state != ChannelState::writing) return false;
    if (channel.device == ChannelDevice::file) return true;
    return channel.device == ChannelDevice::screen && detail::break_pending == 0 && detail::screen_output_may_wait;
}

// The line last appended, formed whole. A listing's next line mostly begins with the entries
// of the line before, whose bytes are then taken as they stand instead of being formed again.
struct FormedLine {
    // The separator's length and bytes in one number, and the bytes themselves.
    std::uint32_t separator_key = 0;
    int separator_length = 0;
    std::array<std::uint8_t, 2> separator{};
    // The separator behind one digit and behind two.
    std::uint32_t behind_one = 0;
    std::uint32_t behind_two = 0;
    // entries[1..count] are formed.
    int count = 0;
    std::array<std::int16_t, direct_entries_limit + 1> entries{};
    // ends[j]: how many bytes entries[1..j] take with their separators; ends[0] is 0.
    std::array<std::uint16_t, direct_entries_limit + 1> ends{};
    // Behind the longest line: the rest of the word stored whole at its last entry, or a line end.
    std::array<std::uint8_t, direct_entries_limit * longest_entry + 4> bytes{};
};

FormedLine formed;

// A separator of at most two bytes as one number: its length and its bytes.
std::uint32_t separator_key(const LineText& separator) {
    const std::uint32_t first = separator.length > 0 ? separator.bytes[0] : 0;
    const std::uint32_t second = separator.length > 1 ? separator.bytes[1] : 0;
    return static_cast<std::uint32_t>(separator.length) << 16 | second << 8 | first;
}

void take_separator(const LineText& separator, std::uint32_t key) {
    formed.separator_key = key;
    formed.separator_length = separator.length;
    formed.separator = {separator.bytes[0], separator.bytes[1]};
    formed.behind_one = separator_word(separator, 1);
    formed.behind_two = separator_word(separator, 2);
    formed.count = 0;
}

// How many of entries[1..last] stand in formed as they are, from the first on.
int formed_already(const std::int16_t* entries, int last) {
    const int comparable = std::min(last, formed.count);
    int same = 0;
    // Four entries at a time, then one at a time.
    for (; same + 4 <= comparable; same += 4) {
        std::uint64_t these = 0;
        std::uint64_t those = 0;
        std::memcpy(&these, entries + 1 + same, sizeof these);
        std::memcpy(&those, formed.entries.data() + 1 + same, sizeof those);
        if (these != those) break;
    }
    while (same < comparable && entries[same + 1] == formed.entries[static_cast<std::size_t>(same + 1)]) ++same;
    return same;
}

// Forms entries[from..last] behind the bytes of entries[1..from-1], as write_int and
// write_text would write them: a value below 100 as one word from the table, stored whole.
void form_entries(const std::int16_t* entries, int from, int last) {
    std::uint8_t* const bytes = formed.bytes.data();
    const std::uint32_t behind_one = formed.behind_one;
    const std::uint32_t behind_two = formed.behind_two;
    const auto separator_length = static_cast<std::size_t>(formed.separator_length);
    std::size_t used = formed.ends[static_cast<std::size_t>(from - 1)];
    for (int j = from; j <= last; ++j) {
        const std::int16_t entry = entries[j];
        const std::size_t value = static_cast<std::uint16_t>(entry);
        if (value < 100) {
            const std::size_t two_digits = value >= 10;
            const std::uint32_t word = digit_words[value] | (two_digits ? behind_two : behind_one);
            std::memcpy(bytes + used, &word, sizeof word);
            used += 1 + two_digits + separator_length;
        } else {
            detail::DecimalForm digits;
            const int first_digit = detail::decimal_form(entry, digits);
            const auto digit_count = digits.size() - static_cast<std::size_t>(first_digit);
            std::memcpy(bytes + used, digits.data() + first_digit, digit_count);
            std::memcpy(bytes + used + digit_count, formed.separator.data(), separator_length);
            used += digit_count + separator_length;
        }
        formed.entries[static_cast<std::size_t>(j)] = entry;
        formed.ends[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(used);
    }
}

// Copies count bytes (fewer than 128) to two places, in pieces of fixed size that the compiler
// turns into a few moves; the last piece ends at the last byte and may cover bytes again.
void copy_to_both(std::uint8_t* to_first, std::uint8_t* to_second, const std::uint8_t* from, std::size_t count) {
    const auto copy = [&](std::size_t at, auto size) {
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

}  // namespace

EntriesAppended append_entries_directly(TextChannel& first, TextChannel& second, const std::int16_t* entries,
                                        int from, int last, const LineText& separator) {
    const EntriesAppended nothing{from, false};
    if (pending_io_error != 0 || detail::host_event_pending != 0) return nothing;
    if (!statement_only_appends(first) || !statement_only_appends(second)) return nothing;
    // 1 <= from <= last + 1 <= direct_entries_limit + 1.
    if (separator.length > 2 || static_cast<unsigned>(last) > direct_entries_limit ||
        static_cast<unsigned>(from - 1) > static_cast<unsigned>(last))
        return nothing;

    const std::uint32_t key = separator_key(separator);
    if (key != formed.separator_key) take_separator(separator, key);
    const int same = formed_already(entries, last);
    if (same < last) form_entries(entries, same + 1, last);
    formed.count = last;

    // Neither buffer may become full: that is where a statement passes a block on to its
    // device. A signal that came meanwhile is attended to by the line end's statements.
    const int room = channel_buffer_size - 1 - std::max(first.filled, second.filled);
    const int start = formed.ends[static_cast<std::size_t>(from - 1)];
    int end = formed.ends[static_cast<std::size_t>(last)];
    EntriesAppended appended{last + 1, false};
    if (end + 2 - start <= room && detail::host_event_pending == 0 && detail::break_pending == 0) {
        formed.bytes[static_cast<std::size_t>(end)] = detail::cr;
        formed.bytes[static_cast<std::size_t>(end + 1)] = detail::lf;
        end += 2;
        appended.line_ended = true;
    } else if (end - start > room) {
        while (formed.ends[static_cast<std::size_t>(appended.next - 1)] - start > room) --appended.next;
        end = formed.ends[static_cast<std::size_t>(appended.next - 1)];
    }
    const auto length = static_cast<std::size_t>(end - start);
    copy_to_both(first.buffer.data() + first.filled, second.buffer.data() + second.filled,
                 formed.bytes.data() + start, length);
    first.filled = static_cast<std::uint8_t>(first.filled + length);
    second.filled = static_cast<std::uint8_t>(second.filled + length);
    return appended;
}

}  // namespace console_io
