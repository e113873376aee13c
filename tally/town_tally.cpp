// town_tally: the runs of equal towns and of equal counties in zh2a.txt.
#include "tally_program.hpp"

namespace {

using console_io::cp852;
using tally::InnerTextRule;

constexpr tally::TallyProgram town_tally_program{
    .file_name = cp852("zh2a.txt"),
    .banner = cp852("         2005.03.21. ZH A CSOPORT 2. FELADAT   -   ZOLMARVENDIKUS"),
    .description = {cp852("Az adatokat a ZH2A.TXT állomány tartalmazza a következő módon:"), cp852("  megye1"),
                    cp852("  város1"), cp852("  megye2"), cp852("  város2"), cp852("  ...")},
    .inner_heading = cp852("Városok száma:"),
    .outer_heading = cp852("Megyék száma:"),
    // A town is compared by its own name alone, whatever its county.
    .inner_text_rule = InnerTextRule::inner_alone,
    .help = {.name = "town_tally",
             .summary = "Counts the runs of equal towns and of equal counties in zh2a.txt.",
             .files = "reads zh2a.txt (county and town line pairs) in the current directory.",
             .keys = console_io::closing_key_only},
};

}  // namespace

int main(int argc, char* argv[]) { tally::run_tally_program(town_tally_program, argc, argv); }
