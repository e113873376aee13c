// console_io: a PC text console on a Unix terminal. Text channels and their writers, list lines,
// number entry, text files, the console screen and keyboard, and the run frame.
#pragma once

#include "console.hpp"
#include "line_text.hpp"
#include "list_line.hpp"
#include "number_reading.hpp"
#include "run_frame.hpp"
#include "text_channel.hpp"
#include "text_file.hpp"
