// class_tally: the runs of equal classes and of equal grades in zh2b.txt.
#include "tally_program.hpp"

namespace {

using console_io::cp852;
using tally::InnerTextRule;

constexpr tally::TallyProgram class_tally_program{
    .file_name = cp852("zh2b.txt"),
    .banner = cp852("         2005.03.21. ZH B CSOPORT 2. FELADAT   -   ZOLMARVENDIKUS"),
    .description = {cp852("Az adatokat a ZH2B.TXT állomány tartalmazza a következő módon:"), cp852("  évfolyam1"),
                    cp852("  osztály1"), cp852("  évfolyam2"), cp852("  osztály2"), cp852("  ...")},
    .inner_heading = cp852("Osztályok száma:"),
    .outer_heading = cp852("Évfolyamok száma:"),
    // A class is known by its grade and letter together: "9" and "a" give "9a".
    .inner_text_rule = InnerTextRule::outer_then_inner,
    .help = {.name = "class_tally",
             .summary = "Counts the runs of equal classes and of equal grades in zh2b.txt.",
             .files = "reads zh2b.txt (grade and class line pairs) in the current directory.",
             .keys = console_io::closing_key_only},
};

}  // namespace

int main(int argc, char* argv[]) { tally::run_tally_program(class_tally_program, argc, argv); }
