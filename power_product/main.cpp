// power_product: asks for A and B and prints A^B and A*B, both computed by halving loops.

#include <cstdint>

#include "console_io.hpp"
#include "halving.hpp"

using namespace console_io;
using namespace power_product;

namespace {

constexpr LineText prompt_a = cp852("Adja meg a számot(A>=0): ");
constexpr LineText prompt_b = cp852("Adja meg a számot(B>=0): ");
constexpr LineText closing_line = cp852("Nyomj egy gombot....");
constexpr ProgramHelp help = {
    .name = "power_product",
    .summary = "Asks for A and B and shows A^B and A*B, computed by halving loops (32-bit).",
    .files = "none.",
    .keys = number_entry_keys,
};

std::int32_t A = 0;
std::int32_t B = 0;

}  // namespace

int main(int argc, char* argv[]) {
    // 1. Start-up (or the answer to --help or --version) and a clear screen.
    start_program(argc, argv, help);
    clear_screen();

    // 2. A, asked again while negative.
    A = -1;
    while (A < 0) {
        write_text(console_out, prompt_a);
        end_write(console_out);
        check_io();
        A = read_int(console_in);
        skip_line(console_in);
        check_io();
    }

    // 3. B, the same way.
    B = -1;
    while (B < 0) {
        write_text(console_out, prompt_b);
        end_write(console_out);
        check_io();
        B = read_int(console_in);
        skip_line(console_in);
        check_io();
    }

    // 4. An empty line.
    write_line_end(console_out);
    check_io();

    // 5. The power.
    write_int(console_out, A);
    write_char(console_out, '^');
    write_int(console_out, B);
    write_char(console_out, '=');
    write_int(console_out, halving_power(A, B));
    write_line_end(console_out);
    check_io();

    // 6. An empty line.
    write_line_end(console_out);
    check_io();

    // 7. The product.
    write_int(console_out, A);
    write_char(console_out, '*');
    write_int(console_out, B);
    write_char(console_out, '=');
    write_int(console_out, halving_product(A, B));
    write_line_end(console_out);
    check_io();

    // 8. An empty line.
    write_line_end(console_out);
    check_io();

    // 9. The closing line.
    write_text(console_out, closing_line);
    write_line_end(console_out);
    check_io();

    // 10. The key wait and the end.
    wait_for_key();
    end_program(0);
}
