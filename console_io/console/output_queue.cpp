#include "console/output_queue.hpp"

#include "console/console_state.hpp"

namespace console_io::detail {

namespace {

void put_waiting_into_model() {
    Console& c = console();
    c.screen.take_in_output(c.view.history_room(c.screen));
}

}  // namespace

void queue_buffered_output(TextChannel& channel) {
    ScreenModel& screen = console().screen;
    if (screen.output_waiting() + channel.filled > ScreenModel::most_output_waiting) put_waiting_into_model();
    static_assert(channel_buffer_size == ScreenModel::output_block);
    screen.add_output_block(channel.buffer.data(), channel.filled);
    channel.filled = 0;
}

void take_in_waiting_output() {
    if (!console_attached() || !console().output_may_wait) return;
    queue_buffered_output(console_out);
    put_waiting_into_model();
}

}  // namespace console_io::detail
