#include "host/signal_flags.hpp"

namespace console_io::detail {

volatile std::sig_atomic_t break_pending = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t suspend_requested = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t host_event_pending = 0;

void clear_signal_flags() {
    break_pending = 0;
    stop_requested = 0;
    suspend_requested = 0;
    continued = 0;
    resized = 0;
    host_event_pending = 0;
}

}  // namespace console_io::detail
