// The prompts and closing lines of the programs, as the screen shows them.
#pragma once

#include <string>
#include <vector>

namespace e2e::texts {

inline const std::string prompt_a = "Adja meg a számot(A>=0): ";
inline const std::string prompt_b = "Adja meg a számot(B>=0): ";
inline const std::string prompt_n = "Adja meg a számot(0<N<=50): ";
inline const std::string weak_prompt_n = "Adja meg a számot(N>=0): ";
inline const std::string prompt_m = "Adja meg a tagok számát (0<M<=50): ";
inline const std::string power_closing_line = "Nyomj egy gombot....";
inline const std::string tally_closing_line = "Nyomjon egy gombot!";
// class_tally's screen lines 1 to 9: the banner and the layout of its data file.
inline const std::vector<std::string> class_tally_opening_rows = {
    "         2005.03.21. ZH B CSOPORT 2. FELADAT   -   ZOLMARVENDIKUS",
    "",
    "Az adatokat a ZH2B.TXT állomány tartalmazza a következő módon:",
    "  évfolyam1",
    "  osztály1",
    "  évfolyam2",
    "  osztály2",
    "  ...",
    ""};

}  // namespace e2e::texts
