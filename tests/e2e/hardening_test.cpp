// Hostile input and every way of ending: junk keys, an overlong paste, a data file of random
// bytes, stop requests, suspend and continue, crashes and a window resize. After each end the
// terminal settings must be those from before the program started.
#include "process_watch.hpp"
#include "program_texts.hpp"
#include "screen_text.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_mode.hpp"
#include "terminal_rows.hpp"
#include "terminal_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

using texts::power_closing_line;
using texts::prompt_a;
using texts::prompt_b;
using texts::prompt_n;
constexpr int screen_columns = 80;
constexpr char esc = '\x1b';

// Longer than the key decoder waits for the rest of a sequence, so that the next byte is a
// keystroke of its own.
constexpr auto key_pause = 300ms;

// The power_product rows from the B entry on: results and the closing line.
std::vector<std::string> power_rows_after_b(const std::string& b_row, const std::string& power,
                                            const std::string& product) {
    return {b_row, "", power, "", product, "", power_closing_line};
}

std::vector<std::string> rows_from(const VirtualScreen& screen, int first, int count) {
    std::vector<std::string> rows = screen.all_rows();
    return {rows.begin() + first, rows.begin() + first + count};
}

bool screen_is_empty(const VirtualScreen& screen) {
    for (const std::string& row : screen.all_rows()) {
        if (!row.empty()) return false;
    }
    return true;
}

// Enters 2 at B and ends the closing wait with a key: a normal end after an accepted A.
void finish_power_product(TerminalSession& run, int b_row, const std::string& a) {
    ASSERT_TRUE(wait_for_prompt(run, b_row, prompt_b));
    run.type("2\r");
    ASSERT_TRUE(wait_for_row(run, b_row + 6, power_closing_line));
    const int value = std::stoi(a);
    EXPECT_EQ(rows_from(run.screen(), b_row, 7),
              power_rows_after_b(prompt_b + "2", a + "^2=" + std::to_string(value * value),
                                 a + "*2=" + std::to_string(value * 2)));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

class Hardening : public testing::Test {
protected:
    ProgramCall power_product() const { return {program_path("power_product"), {}, dir.path()}; }

    TempDir dir;
};

// Keystrokes that line entry ignores, each whole in itself, so that a key typed right after
// them is a keystroke of its own whatever comes before.
std::string ignored_key(std::mt19937& random) {
    auto pick = [&random](int low, int high) {
        return static_cast<char>(std::uniform_int_distribution<int>(low, high)(random));
    };
    auto csi_parameters = [&] {
        std::string parameters;
        for (int n = std::uniform_int_distribution<int>(0, 6)(random); n > 0; --n) parameters += pick(0x30, 0x3F);
        return parameters;
    };
    // Tab, Ctrl-B, Ctrl-E, Ctrl-G, Ctrl-K, Ctrl-Z, Ctrl-\, Ctrl-], 31: ignored control bytes.
    const char controls[] = {'\t', '\x02', '\x05', '\x07', '\x0b', '\x1a', '\x1c', '\x1d', '\x1f'};
    const char control = controls[std::uniform_int_distribution<std::size_t>(0, std::size(controls) - 1)(random)];
    switch (std::uniform_int_distribution<int>(0, 11)(random)) {
        case 0:
            return std::string{esc, '['} + csi_parameters() + pick(0x40, 0x7E);  // CSI
        case 1:
            return std::string{esc, 'O', pick(0x20, 0x7E)};  // SS3
        case 2:
            return std::string{esc, pick('a', 'z')};  // Alt+key
        case 3:
            return std::string{esc, '['} + csi_parameters() + control;  // CSI cut short
        case 4:
            return std::string(1, control);
        case 5:
            return std::string(1, '\0');
        case 6:
            return std::string(1, pick(0x80, 0xBF));  // lone continuation
        case 7:
            return std::string(1, pick(0xF8, 0xFF));  // never in UTF-8
        case 8:
            return std::string{'\xE2', '\x82'} + control;  // character cut short
        case 9:
            return "\xC0\xAF";  // overlong "/"
        case 10:
            return "\xED\xA0\x80";  // surrogate
        default:
            return std::vector<std::string>{"€", "日", "😀", "\xF4\x90\x80\x80"}[random() % 4];
    }
}

// Random ignored keys leave the entry empty and ring no bell: the next digit is the only thing
// echoed, Esc removes it, and a digit typed then is accepted. Ctrl-\ and Ctrl-Z are keys here,
// not the terminal's quit and suspend characters.
TEST_F(Hardening, IgnoredKeysAtAPromptLeaveTheEntryWorking) {
    std::mt19937 random(20050321);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string junk;
        for (int k = 0; k < 200; ++k) junk += ignored_key(random);
        TempDir own_dir;
        TerminalSession run({program_path("power_product"), {}, own_dir.path()});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
        run.type(junk + "5");
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a, "5"));
        run.type(std::string(1, esc));
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
        run.type("7\r");
        finish_power_product(run, 1, "7");
        EXPECT_EQ(run.screen().row(0), prompt_a + "7");
        EXPECT_EQ(run.screen().bells(), 0);
    }
}

// Raw random bytes, none of them a printable ASCII character, Enter, Ctrl-C or a recall key:
// whatever they echo stays on the first row, a lone Esc after a pause clears it, and the next
// entry is accepted.
TEST_F(Hardening, RandomBytesThenEscThenAnEntryIsAccepted) {
    std::mt19937 random(1100);
    std::string junk;
    while (junk.size() < 300) {
        const auto byte = static_cast<unsigned char>(random());
        if ((byte >= 0x20 && byte < 0x7F) || byte == 3 || byte == 4 || byte == 6 || byte == 13) continue;
        junk += static_cast<char>(byte);
    }
    TerminalSession run(power_product());
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
    run.type(junk);
    std::this_thread::sleep_for(key_pause);
    run.type(std::string(1, esc));
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
    std::this_thread::sleep_for(key_pause);
    run.type("7\r");
    finish_power_product(run, 1, "7");
    EXPECT_EQ(run.screen().row(0), prompt_a + "7");
}

// 10 000 characters pasted at once: the line keeps its first 126. Its first token, 32 zeros,
// is 0, so A is accepted; Ctrl-F at B then brings back exactly the kept line, up to its CR.
TEST_F(Hardening, PastedTenThousandCharactersKeepTheFirst126) {
    const std::string pasted = std::string(100, '0') + " " + std::string(9899, '9');
    const std::string kept = pasted.substr(0, 126);
    const std::size_t first_row_room = screen_columns - cells(prompt_a);  // 55
    const std::string kept_row_1 = kept.substr(0, first_row_room);
    const std::string kept_row_2 = kept.substr(first_row_room);  // 45 zeros, a blank, 25 nines
    ASSERT_EQ(kept_row_2, std::string(45, '0') + " " + std::string(25, '9'));

    TerminalSession run(power_product());
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
    run.type(pasted + "\r");
    ASSERT_TRUE(wait_for_prompt(run, 2, prompt_b));
    EXPECT_EQ(rows_from(run.screen(), 0, 2), (std::vector<std::string>{prompt_a + kept_row_1, kept_row_2}));
    run.type("\x06");
    ASSERT_TRUE(wait_for_row(run, 3, kept_row_2));
    EXPECT_EQ(run.screen().row(2), prompt_b + kept_row_1);
    EXPECT_EQ(run.screen().cursor(), (Cursor{3, static_cast<int>(kept_row_2.size())}));
    run.type("\r");
    ASSERT_TRUE(wait_for_row(run, 9, power_closing_line));
    EXPECT_EQ(rows_from(run.screen(), 3, 7), power_rows_after_b(kept_row_2, "0^0=1", "0*0=0"));
    run.type("q");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

// Lines of random bytes (every byte but CR and 0x1A, some lines longer than 255 bytes), each
// ended by CR LF: the line count alone decides the end.
std::string random_pair_file(std::mt19937& random, int lines) {
    std::string bytes;
    for (int line = 0; line < lines; ++line) {
        for (int n = std::uniform_int_distribution<int>(0, 300)(random); n > 0; --n) {
            char byte;
            do byte = static_cast<char>(random());
            while (byte == '\r' || byte == '\x1a');
            bytes += byte;
        }
        bytes += "\r\n";
    }
    return bytes;
}

TEST_F(Hardening, DataFileOfRandomBytesIsTalliedWithoutACrash) {
    struct Case {
        const char* name;
        int lines;
        int exit_code;
        int closing_row;      // where the closing line stands
        const char* message;  // on the row above it, or nothing
    };
    // The results of 40 pairs of random lines scroll the screen, so that the closing line ends
    // on the second row from the bottom.
    const Case cases[] = {
        {"40 pairs", 80, 0, 23, nullptr},
        {"60 pairs", 120, 1, 10, "A ZH2B.TXT állomány legfeljebb 50 párt tartalmazhat!"},
    };
    std::mt19937 random(852);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own_dir;
        const std::string bytes = random_pair_file(random, c.lines);
        own_dir.write_file("zh2b.txt", bytes);
        TerminalSession run({program_path("class_tally"), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
        ASSERT_TRUE(run.wait_for_text(texts::tally_closing_line, 30s));
        const VirtualScreen& screen = run.screen();
        EXPECT_EQ(screen.row(c.closing_row), texts::tally_closing_line) << screen.dump();
        EXPECT_EQ(screen.cursor(), (Cursor{c.closing_row + 1, 0})) << screen.dump();
        if (c.message) {
            EXPECT_EQ(screen.row(c.closing_row - 1), c.message) << screen.dump();
        }
        run.type("x");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(c.exit_code));
        EXPECT_EQ(own_dir.read_file("stdout.txt"), "");
        EXPECT_EQ(own_dir.read_file("zh2b.txt"), bytes);
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

// A stop request waiting at an unfinished entry or at the closing wait: status 255, nothing
// written of the program's own, the terminal settings back.
TEST_F(Hardening, StopRequestWhileWaitingEndsWith255) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        {
            SCOPED_TRACE("compositions prompt with 12 typed");
            TempDir own_dir;
            TerminalSession run({program_path("compositions"), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
            ASSERT_TRUE(wait_for_prompt(run, 0, prompt_n));
            run.type("12");
            ASSERT_TRUE(wait_for_prompt(run, 0, prompt_n, "12"));
            run.send_signal(signal);
            EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
            EXPECT_EQ(run.screen().all_rows(), [] {
                std::vector<std::string> rows(25);
                rows[0] = prompt_n + "12";
                return rows;
            }());
            EXPECT_EQ(own_dir.read_file("stdout.txt"), "");
            EXPECT_EQ(own_dir.read_file("zh4a.txt"), "");
            EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
        }
        {
            SCOPED_TRACE("power_product closing wait");
            TempDir own_dir;
            TerminalSession run({program_path("power_product"), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
            ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
            run.type("3\r");
            ASSERT_TRUE(wait_for_prompt(run, 1, prompt_b));
            run.type("4\r");
            ASSERT_TRUE(wait_for_row(run, 7, power_closing_line));
            run.send_signal(signal);
            EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
            EXPECT_EQ(
                rows_from(run.screen(), 1, 9),
                (std::vector<std::string>{prompt_b + "4", "", "3^4=81", "", "3*4=12", "", power_closing_line, "", ""}));
            EXPECT_EQ(run.screen().cursor(), (Cursor{8, 0}));
            EXPECT_EQ(run.typeahead_at_exit(), "");
            EXPECT_EQ(own_dir.read_file("stdout.txt"), "");
            EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
        }
    }
}

// The terms of each whole line of a listing, or an empty list for a line that is no list of
// "term, " entries.
std::vector<int> listed_terms(const std::string& line) {
    std::vector<int> terms;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t comma = line.find(", ", at);
        if (comma == std::string::npos || comma == at) return {};
        terms.push_back(std::stoi(line.substr(at, comma - at)));
        at = comma + 2;
    }
    return terms;
}

// N = 50 lists 2^49 lines: a stop request in the middle ends the program with 255, and the
// result file holds whole 128-byte blocks of whole compositions of 50.
TEST_F(Hardening, StopRequestDuringAListingKeepsWholeBlocks) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir own_dir;
        TerminalSession run({program_path("compositions"), {}, own_dir.path()}, {.stdout_file = "stdout.txt"});
        ASSERT_TRUE(wait_for_prompt(run, 0, prompt_n));
        run.type("50\r");
        // The listing has scrolled the prompt away.
        ASSERT_TRUE(run.wait_for([](const VirtualScreen& screen) { return !screen.contains(shown(prompt_n)); },
                                 "the listing past the bottom row"));
        run.send_signal(signal);
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(255));
        EXPECT_EQ(own_dir.read_file("stdout.txt"), "");
        EXPECT_FALSE(run.screen().contains("^C")) << run.screen().dump();
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());

        const std::string file = own_dir.read_file("zh4a.txt");
        EXPECT_GT(file.size(), 0u);
        EXPECT_EQ(file.size() % 128, 0u) << file.size();
        std::string first_line;
        for (int k = 0; k < 50; ++k) first_line += "1, ";
        first_line += "\r\n";
        EXPECT_EQ(file.substr(0, first_line.size()), first_line);
        std::size_t at = 0;
        for (std::size_t end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::vector<int> terms = listed_terms(file.substr(at, end - at));
            int sum = 0;
            for (int term : terms) sum += term;
            ASSERT_EQ(sum, 50) << "line at byte " << at << ": " << file.substr(at, end - at);
        }
    }
}

// Types "1" at the A prompt, which the program then shows in its own terminal mode.
void type_1_at_the_a_prompt(TerminalSession& run) {
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
    run.type("1");
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a, "1"));
    EXPECT_TRUE(is_program_mode(run.settings_fields()));
}

// With the program stopped: wipes the screen as another program would, leaving reverse video
// on and the cursor hidden, sends SIGCONT and requires the repainted prompt in plain cells with
// the cursor shown, the program's mode and the entry going on where it was: "2" makes it 12.
void continue_the_entry(TerminalSession& run) {
    run.write_as_program("\x1b[H\x1b[2J\x1b[7m\x1b[?25l");
    ASSERT_TRUE(run.wait_for(screen_is_empty, "an empty screen"));
    run.send_signal(SIGCONT);
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a, "1"));
    EXPECT_TRUE(run.screen().plain()) << "cells in colours or with attributes";
    EXPECT_TRUE(run.screen().cursor_visible());
    ASSERT_TRUE(is_program_mode(run.settings_fields()));
    run.type("2\r");
    finish_power_product(run, 1, "12");
    EXPECT_EQ(run.screen().row(0), prompt_a + "12");
}

// SIGTSTP at an unfinished entry, the program then held by SIGSTOP (which stops it whatever
// it does with SIGTSTP): SIGCONT brings the screen back and the entry goes on.
TEST_F(Hardening, ContinueAfterSuspendRepaintsAndKeepsTheEntry) {
    TerminalSession run(power_product());
    ASSERT_NO_FATAL_FAILURE(type_1_at_the_a_prompt(run));
    run.send_signal(SIGTSTP);
    run.send_signal(SIGSTOP);
    ASSERT_TRUE(becomes_state(run.pid(), 'T')) << "state " << process_state(run.pid());
    continue_the_entry(run);
}

// A window resized while the program is stopped: on SIGCONT the screen is repainted in place
// at the new size, with nothing pushed into the scrollback, and the entry goes on.
TEST_F(Hardening, ContinueInAResizedWindowRepaintsInPlace) {
    TerminalSession run(power_product());
    ASSERT_NO_FATAL_FAILURE(type_1_at_the_a_prompt(run));
    run.send_signal(SIGSTOP);
    ASSERT_TRUE(becomes_state(run.pid(), 'T')) << "state " << process_state(run.pid());
    run.resize(12, 40);
    const std::size_t pushed = run.screen().scrollback().size();
    continue_the_entry(run);
    EXPECT_EQ(run.screen().scrollback().size(), pushed);
}

// A shell's `kill -STOP` of its job, then `fg`: while the job is stopped the shell puts its own
// settings back on the terminal, so on SIGCONT the program must set its mode again.
TEST_F(Hardening, ContinueAfterAStopFromOutsideSetsTheProgramModeAgain) {
    TerminalSession run(power_product(), {.as_job = true});
    ASSERT_NO_FATAL_FAILURE(type_1_at_the_a_prompt(run));
    run.send_signal(SIGSTOP);
    ASSERT_TRUE(becomes_state(run.pid(), 'T')) << "state " << process_state(run.pid());
    run.restore_settings_at_start();
    ASSERT_EQ(run.settings(), run.settings_at_start());
    continue_the_entry(run);
}

// SIGTSTP alone stops the program, and while it is stopped the terminal has the settings from
// before the program started. The kernel stops a process on SIGTSTP only when its process
// group has a parent in the same session (a session leader's group is orphaned and SIGTSTP is
// discarded), so the program runs as a shell's job.
TEST_F(Hardening, SuspendStopsWithTheTerminalSettingsRestored) {
    TerminalSession run(power_product(), {.as_job = true});
    ASSERT_NE(getsid(run.pid()), run.pid()) << "the program leads the session";
    ASSERT_NO_FATAL_FAILURE(type_1_at_the_a_prompt(run));
    run.send_signal(SIGTSTP);
    ASSERT_TRUE(becomes_state(run.pid(), 'T')) << "state " << process_state(run.pid());
    EXPECT_EQ(run.settings(), run.settings_at_start());
    continue_the_entry(run);
}

// A crash signal from outside: the program dies of it, with the terminal settings put back,
// as the session leader and as a shell's job alike.
TEST_F(Hardening, FatalSignalRestoresTheTerminalAndKills) {
    for (bool as_job : {false, true})
        for (int signal : {SIGSEGV, SIGQUIT, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (as_job ? " in a job" : ""));
            TempDir own_dir;
            TerminalSession run({program_path("power_product"), {}, own_dir.path()}, {.as_job = as_job});
            ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
            run.type("4");
            ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a, "4"));
            run.send_signal(signal);
            EXPECT_EQ(run.wait_exit(), ExitStatus::killed_by(signal));
            EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
        }
}

// A new window size during the closing wait, after a shell's history: the program paints
// nothing over what the terminal holds (a terminal that pulls rows back shows the shell's rows
// above the program's), asks nothing, and leaves the cursor where the model had it, shown;
// the key still ends the wait and stays for the shell.
TEST_F(Hardening, ResizeAtTheClosingWaitPaintsNothingOverTheTerminal) {
    for (OnGrowing growing : {OnGrowing::adds_blank_rows, OnGrowing::pulls_rows_back}) {
        SCOPED_TRACE(growing == OnGrowing::pulls_rows_back ? "a terminal that pulls rows back"
                                                           : "a terminal that adds blank rows");
        const std::string history = shell_history(30, "power_product");
        TerminalSession run(power_product(), {.growing = growing, .earlier_output = history, .record_output = true});
        ASSERT_TRUE(enter_at(run, 0, prompt_a, "3"));
        ASSERT_TRUE(enter_at(run, 1, prompt_b, "5"));
        ASSERT_TRUE(wait_for_closing_line(run, 7, power_closing_line));
        const std::vector<std::string> program_rows = rows_from(run.screen(), 0, 9);

        ASSERT_TRUE(resize_and_wait_for_update(run, 30, 100));
        // The rows the terminal took back, all of the shell's.
        const int pulled = run.screen().rows_pulled_back();
        EXPECT_EQ(pulled, growing == OnGrowing::pulls_rows_back ? 5 : 0);
        const std::vector<std::string> shell_rows = scrollback_after(history, 25, screen_columns);
        std::vector<std::string> expected(shell_rows.end() - pulled, shell_rows.end());
        expected.insert(expected.end(), program_rows.begin(), program_rows.end());
        EXPECT_EQ(rows_from(run.screen(), 0, pulled + 9), expected);
        const Cursor below_closing_line{pulled + 8, 0};
        EXPECT_EQ(run.screen().cursor(), below_closing_line);
        run.type("q");
        EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
        EXPECT_EQ(rows_from(run.screen(), 0, pulled + 9), expected);
        EXPECT_EQ(run.screen().cursor(), below_closing_line);
        EXPECT_TRUE(run.screen().cursor_visible());
        EXPECT_EQ(run.output().find("\x1b[6n"), std::string::npos);
        EXPECT_EQ(run.typeahead_at_exit(), "q");
        EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
    }
}

}  // namespace
}  // namespace e2e
