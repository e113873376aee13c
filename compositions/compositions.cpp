// compositions: asks for N from 1 to 50 and lists every composition of N, on the screen and
// into zh4a.txt.

#include "console_io.hpp"
#include "low_16_bits.hpp"
#include "search.hpp"
#include "search_rules.hpp"

using namespace console_io;
using namespace compositions;

namespace compositions {
namespace {

constexpr LineText prompt_n = cp852("Adja meg a számot(0<N<=");
constexpr LineText prompt_end = cp852("): ");
constexpr LineText closing_line = cp852("Nyomj egy gombot....");
constexpr ProgramHelp help = {
    .name = "compositions",
    .summary = "Asks for N from 1 to 50 and lists every composition of N, also into zh4a.txt.",
    .files = "creates or overwrites zh4a.txt in the current directory.",
    .keys = number_entry_keys,
};

}  // namespace
}  // namespace compositions

int main(int argc, char* argv[]) {
    // 1. Start-up (or the answer to --help or --version).
    start_program(argc, argv, help);

    // 2. The result file, created or emptied before anything is shown.
    open_write(result_file, compositions_rule.file_name);
    check_io();

    // 3. A clear screen.
    clear_screen();

    // 4. N, asked again, prompt included, until 1 <= N <= 50.
    do {
        write_text(console_out, prompt_n);
        write_int(console_out, max_terms);
        write_text(console_out, prompt_end);
        end_write(console_out);
        check_io();
        N = low_16_bits(read_int(console_in));
        skip_line(console_in);
        check_io();
    } while (N < 1 || N > max_terms);

    // 5. Every composition, on the screen and into the result file.
    enumerate_solutions(compositions_rule);

    // 6. The result file complete.
    close_text(result_file);
    check_io();

    // 7. The closing line.
    write_text(console_out, closing_line);
    write_line_end(console_out);
    check_io();

    // 8. The key wait and the end.
    wait_for_key();
    end_program(0);
}
