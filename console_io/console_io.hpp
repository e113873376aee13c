// console_io: a PC text console on a Unix terminal. Text channels and their writers, list lines,
// number entry, text files, the console screen and keyboard, and the run frame.
#pragma once

#include "channels/list_line.hpp"
#include "channels/number_reading.hpp"
#include "channels/text_channel.hpp"
#include "channels/text_file.hpp"
#include "console/console.hpp"
#include "run/run_frame.hpp"
#include "text/line_text.hpp"
