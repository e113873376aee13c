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

}  // namespace

void write_list_line(TextChannel& first, TextChannel& second, const std::int16_t* entries, int count, int unchanged,
                     const LineText& separator) {
    const int line_end = count + 1;
    // The one-step way as far as it goes, then the statement it left, and again.
    int next = 1;
    for (;;) {
        next = detail::append_entries_directly(first, second, entries, next, count, unchanged, separator);
        // Once the one-step way has formed the line, all of it is unchanged for the next step.
        unchanged = count;
        if (next > line_end) return;
        if (next == line_end) break;
        if (!write_entry(first, entries[next], separator) || !write_entry(second, entries[next], separator)) return;
        ++next;
    }
    write_line_end(first);
    if (detail::operations_halted()) return;
    write_line_end(second);
}

}  // namespace console_io
