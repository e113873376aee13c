// weak_compositions: asks for N >= 0 and M from 1 to 50 and lists every sequence of M terms,
// each 0 or more, that adds up to N, on the screen and into zh4b.txt.

#include "console_io.hpp"
#include "low_16_bits.hpp"
#include "search.hpp"
#include "search_rules.hpp"

using namespace console_io;
using namespace compositions;

namespace compositions {
namespace {

constexpr LineText prompt_n = cp852("Adja meg a számot(N>=0): ");
constexpr LineText prompt_m = cp852("Adja meg a tagok számát (0<M<=");
constexpr LineText prompt_end = cp852("): ");
constexpr LineText closing_line = cp852("Nyomj egy gombot....");
constexpr ProgramHelp help = {
    .name = "weak_compositions",
    .summary = "Asks for N >= 0 and M from 1 to 50; lists every M terms >= 0 that sum to N.",
    .files = "creates or overwrites zh4b.txt in the current directory.",
    .keys = number_entry_keys,
};

}  // namespace
}  // namespace compositions

int main(int argc, char* argv[]) {
    // 1. Start-up (or the answer to --help or --version).
    start_program(argc, argv, help);

    // 2. The result file, created or emptied before anything is shown.
    open_write(result_file, weak_compositions_rule.file_name);
    check_io();

    // 3. A clear screen.
    clear_screen();

    // 4. N, asked again, prompt included, until N >= 0.
    do {
        write_text(console_out, prompt_n);
        end_write(console_out);
        check_io();
        N = low_16_bits(read_int(console_in));
        skip_line(console_in);
        check_io();
    } while (N < 0);

    // 5. M, asked again until 1 <= M <= 50; N is not asked again.
    do {
        write_text(console_out, prompt_m);
        write_int(console_out, max_terms);
        write_text(console_out, prompt_end);
        end_write(console_out);
        check_io();
        M = low_16_bits(read_int(console_in));
        skip_line(console_in);
        check_io();
    } while (M < 1 || M > max_terms);

    // 6. Every solution, on the screen and into the result file.
    enumerate_solutions(weak_compositions_rule);

    // 7. The result file complete.
    close_text(result_file);
    check_io();

    // 8. The closing line.
    write_text(console_out, closing_line);
    write_line_end(console_out);
    check_io();

    // 9. The key wait and the end.
    wait_for_key();
    end_program(0);
}
