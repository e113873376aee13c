#include "channels/list_line.hpp"

#include "channels/list_entries.hpp"

namespace console_io {

namespace {

// One entry's write statement on one channel; false when it leaves an error pending or marks
// the run's end.
bool write_entry(TextChannel& channel, std::int16_t entry, const LineText& separator) {
    write_int(channel, entry);
    write_text(channel, separator);
    end_write(channel);
    return !detail::operations_halted();
}

// The rest of the line from the statement `next` on: the statement that the one-step way left,
// then the one-step way again, and so on. Out of line, so that a line that goes in at once
// keeps fewer values at hand.
[[gnu::noinline]] void write_rest_of_line(TextChannel& first, TextChannel& second, const std::int16_t* entries,
                                          int count, int next, const LineText& separator) {
    const int line_end = count + 1;
    while (next < line_end) {
        if (!write_entry(first, entries[next], separator) || !write_entry(second, entries[next], separator)) return;
        // The one-step way formed the line already if it took any of it: all of it is unchanged.
        next = detail::append_entries_directly(first, second, entries, next + 1, count, count, separator);
        if (next > line_end) return;
    }
    write_line_end(first);
    if (detail::operations_halted()) return;
    write_line_end(second);
}

}  // namespace

void write_list_line(TextChannel& first, TextChannel& second, const std::int16_t* entries, int count, int unchanged,
                     const LineText& separator) {
    // Mostly the one-step way takes the whole line.
    const int next = detail::append_line_directly(first, second, entries, count, unchanged, separator);
    if (next <= count + 1) write_rest_of_line(first, second, entries, count, next, separator);
}

}  // namespace console_io
