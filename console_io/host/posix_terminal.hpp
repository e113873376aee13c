// Internal: the controlling terminal (/dev/tty) with termios, poll and the signal handlers.
// The only place that touches terminal settings, file descriptors of the console and signal
// dispositions.
#pragma once

#include <termios.h>

#include "host/host_terminal.hpp"

namespace console_io {

class PosixTerminal final : public HostTerminal {
public:
    // Opens /dev/tty and reads the window's size (the screen's, at most 1000 by 1000), changing
    // nothing. False when there is no controlling terminal.
    bool open();
    // Saves the terminal's settings and the signal dispositions, installs the handlers and
    // sets the program's terminal mode.
    void take();
    // With the stop signals blocked (they stay blocked until the exit): puts back the saved
    // settings first, then the saved dispositions, and closes the terminal. Safe to call more
    // than once.
    void close();

    int width() const { return width_; }
    int height() const { return height_; }

    Clock::time_point now() override { return Clock::now(); }
    InputState wait_for_input(int timeout_ms) override;
    std::optional<std::uint8_t> take_input_byte() override;
    bool input_waiting() override;
    int input_queued() override;
    void discard_input() override;
    std::size_t write_output(std::string_view bytes) override;
    OutputState wait_for_output_room(int timeout_ms, bool woken_by_signals) override;
    WindowSize window_size() override;
    std::uint8_t erase_character() const override { return erase_character_; }
    void suspend() override;
    void enter_program_mode() override;

private:
    void mark_gone();

    int tty_ = -1;
    int width_ = 80;
    int height_ = 25;
    std::uint8_t erase_character_ = 127;
    termios program_mode_{};
    // Bytes that were in the type-ahead when the program set its mode: typed in the
    // terminal's normal mode, where Enter became LF when the saved settings have ICRNL.
    int typed_before_start_ = 0;
    bool enter_typed_as_lf_ = false;
};

}  // namespace console_io
