// Internal: the parts of the console that its rooms share: the host terminal, the screen model,
// the terminal's view of it, and the question where the terminal's cursor is.
#pragma once

#include "host/host_terminal.hpp"
#include "keyboard/position_query.hpp"
#include "screen/screen_model.hpp"
#include "screen/terminal_view.hpp"

namespace console_io::detail {

struct ConsoleParts {
    // None before the console is attached and after it is detached.
    HostTerminal* host = nullptr;
    ScreenModel screen;
    TerminalView view;
    PositionQuery position;
};

extern ConsoleParts console_parts;

}  // namespace console_io::detail
