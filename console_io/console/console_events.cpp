#include "console/console_events.hpp"

#include "channels/host_events.hpp"
#include "console/console_state.hpp"
#include "console/output_sender.hpp"

namespace console_io::detail {

namespace {

// The settle wait, attending to the signals that wake it.
void settle_view(Patience patience) {
    if (!console_attached()) return;
    SettleWait wait(patience);
    while (!wait.run()) attend_host_events();
}

// Brings the view to the window's size now.
void follow_window_size() {
    resize_view(console().host.window_size());
    console().position.window_resized();
}

void attend_console_events() {
    if (!console_attached()) return;
    Console& c = console();
    if (suspend_requested) {
        suspend_requested = 0;
        settle_view(Patience::until_taken);
        c.host.suspend();
        follow_window_size();
        c.view.window_overwritten();
    }
    if (continued) {
        continued = 0;
        c.host.enter_program_mode();
        follow_window_size();
        c.view.window_overwritten();
    }
    if (resized) {
        resized = 0;
        follow_window_size();
    }
}

}  // namespace

void attend_host_events_now() {
    // A signal that comes while these are attended to (a stop request right behind the
    // continue that ends a suspension) is attended to before the program goes on.
    while (host_event_pending) {
        host_event_pending = 0;
        if (stop_requested) {
            mark_run_end(RunEndMark::stop_request);
            return;
        }
        attend_console_events();
    }
}

void update_view() { settle_view(Patience::until_taken); }

void update_view_before_blocking() {
    if (console_attached() && console().output_may_wait) settle_view(Patience::within_patience);
}

}  // namespace console_io::detail
