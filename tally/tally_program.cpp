#include "tally_program.hpp"

#include <source_location>

#include "print_tallies.hpp"
#include "read_pairs.hpp"

namespace tally {

using namespace console_io;

namespace {

// One screen line as one statement; the check is located at the caller's line.
void write_screen_line(const LineText& text, std::source_location site = std::source_location::current()) {
    write_text(console_out, text);
    write_line_end(console_out);
    check_io(site);
}

// The file name as the description shows it: "zh2b.txt" becomes "ZH2B.TXT".
LineText shown_file_name(const LineText& file_name) {
    LineText shown = file_name;
    for (int k = 0; k < shown.length; ++k)
        if (shown.bytes[k] >= 'a' && shown.bytes[k] <= 'z') shown.bytes[k] -= 'a' - 'A';
    return shown;
}

// The file is refused rather than tallied in part, since partial tallies would look complete.
[[noreturn]] void refuse_pair_file(const LineText& file_name) {
    write_text(console_out, cp852("A "));
    write_text(console_out, shown_file_name(file_name));
    write_text(console_out, cp852(" állomány legfeljebb 50 párt tartalmazhat!"));
    write_line_end(console_out);
    check_io();
    write_screen_line(cp852("Nyomjon egy gombot!"));
    wait_for_key();
    end_program(1);
}

}  // namespace

void run_tally_program(const TallyProgram& program, int argc, const char* const argv[]) {
    // 1. Start-up (or the answer to --help or --version) and a clear screen.
    start_program(argc, argv, program.help);
    clear_screen();

    // 2. Line 1: the banner.
    write_screen_line(program.banner);

    // 3. Line 2: empty.
    write_line_end(console_out);
    check_io();

    // 4. and 5. Lines 3 to 8: the description of the file layout.
    for (const LineText& line : program.description) write_screen_line(line);

    // 6. Line 9: empty.
    write_line_end(console_out);
    check_io();

    // 7. The pairs read and tallied; more than 50 pairs are refused.
    read_pairs(program.file_name);
    if (pair_file_too_long) refuse_pair_file(program.file_name);
    tally_runs(program.inner_text_rule);

    // 8. Lines 10 to 13: the two tallies.
    print_tallies(program.inner_heading, program.outer_heading);

    // 9. Line 14: the closing line.
    write_screen_line(cp852("Nyomjon egy gombot!"));

    // 10. The key wait and the end.
    wait_for_key();
    end_program(0);
}

}  // namespace tally
