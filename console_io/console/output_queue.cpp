#include "console/output_queue.hpp"

#include "console/console_parts.hpp"
#include "console/console_view_state.hpp"

namespace console_io::detail {

namespace {

void put_waiting_into_model() {
    ConsoleParts& parts = console_parts;
    parts.screen.take_in_output(parts.view.history_room(parts.screen));
}

}  // namespace

void queue_buffered_output(TextChannel& channel) {
    ScreenModel& screen = console_parts.screen;
    if (screen.output_waiting() + channel.filled > ScreenModel::most_output_waiting) put_waiting_into_model();
    static_assert(channel_buffer_size == ScreenModel::output_block);
    screen.add_output_block(channel.buffer.data(), channel.filled);
    channel.filled = 0;
}

void take_in_waiting_output() {
    if (!screen_output_may_wait) return;
    queue_buffered_output(console_out);
    put_waiting_into_model();
}

}  // namespace console_io::detail
