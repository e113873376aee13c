// Internal: the keyboard behind console_in. Line entry takes its keys from the type-ahead,
// decoded, waiting with the view up to date while none waits; where the view does not know in
// which window row the cursor's row stands, the entry asks the terminal (the position query)
// and takes the answer out of the typed input. An entry that asked ends once the answer has
// come or its time has passed, so that the answer never reaches what reads the terminal after
// it; the keys that come meanwhile move into the own type-ahead, in order, until it is full.
//
// The keyboard is the one place that waits for typed bytes: for a keystroke's first byte, for
// the rest of one begun (handing the decoder its bytes one at a time, read from the terminal
// only as they are needed), and for the position answer, which is read as keystrokes are.
#pragma once

#include <optional>

#include "channels/text_channel.hpp"
#include "host/host_terminal.hpp"
#include "keyboard/key_decoder.hpp"
#include "keyboard/type_ahead.hpp"

namespace console_io::detail {

// The device behind console_in: a used-up buffer is filled with one typed line and its CR LF
// by the line editor. A break pending when a key is taken, or a stop request met while the
// entry waits, marks the run's end and ends the entry without a line. console_in is never
// written.
const ChannelDevice& keyboard_device();

// Takes the keystroke at the front of the type-ahead out of it, decoded as the terminal's
// charset says: its first byte when one waits
// (in the own type-ahead, or else in the terminal's queue, read without waiting), and each
// further byte, while the decoder needs more, from the own type-ahead or else read from the
// terminal within key_sequence_timeout_ms of the one before. That wait runs to its deadline
// whatever wakes it, so a signal never cuts a keystroke in two, and after a stop the deadline
// has passed but the bytes that came meanwhile are still taken. No byte behind the keystroke
// is read, but for one that ended it without being part of it, which stays in front of the
// own type-ahead. Nothing when no first byte waits.
std::optional<DecodedKey> take_keystroke(HostTerminal& host, TypeAhead& typed, const TerminalCharset& charset);

// For the closing wait (wait_for_key): reads what arrives while a query is unanswered, taking its answer out, until the
// answer has come, its time has passed, or a keystroke that is no answer has come (true: that is the closing key). Once
// the closing key is taken (`key_taken`), every keystroke is read and dropped until then: a key can no longer reach the
// shell, and the answer must not.
bool read_while_unanswered(bool key_taken);

}  // namespace console_io::detail
