// The terminal's character set is the locale's: in hu_HU.ISO-8859-2 a program sends and takes
// ISO-8859-2. Its screen, read after converting what it sent back to UTF-8, is what a UTF-8
// terminal shows of the same run, with an ASCII look-alike for a glyph ISO-8859-2 lacks. A
// locale that cannot be set is the C locale, UTF-8.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "detached_run.hpp"
#include "program_texts.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

using test_support::TempDir;

const std::string iso_locale = "hu_HU.ISO-8859-2";

// The screen at the closing wait and how the run ended.
struct Finished {
    std::vector<std::string> rows;
    Cursor cursor;
    ExitStatus status;
    std::string output;
    bool settings_restored = false;
};

// class_tally on the pair file, with the environment's entries besides the harness's, on a
// terminal of the codeset (nothing: UTF-8).
Finished class_tally_on(const std::string& pairs, const std::vector<std::string>& environment = {},
                        const std::optional<std::string>& codeset = std::nullopt) {
    TempDir dir;
    dir.write_file("zh2b.txt", pairs);
    TerminalSession run({program_path("class_tally"), {}, dir.path(), environment},
                        {.record_output = true, .codeset = codeset});
    Finished end;
    EXPECT_TRUE(wait_for_closing_line(run, 13, texts::tally_closing_line));
    end.rows = run.screen().all_rows();
    end.cursor = run.screen().cursor();
    run.type("x");
    end.status = run.wait_exit();
    end.output = run.output();
    end.settings_restored = run.settings_at_exit() == run.settings_at_start();
    return end;
}

// Classes with code page 852 letters (0xA0 a with acute, 0x8B o with double acute) and a
// box-drawing line (0xC4), which ISO-8859-2 lacks.
const std::string pairs_with_letters = "9\r\n\xA0\x8B\r\n9\r\n\xA0\x8B\r\n10\r\n\xC4\r\n";

class Iso88592Locale : public testing::Test {
protected:
    // The locale, made from the locale sources of the locales package into a folder of the
    // test's own, which LOCPATH names: no root needed, nothing outside the folder changed.
    void SetUp() override {
        DetachedResult made = run_without_terminal(
            {"/usr/bin/localedef", {"-i", "hu_HU", "-f", "ISO-8859-2", (locales.path() / iso_locale).string()}, {}},
            std::chrono::seconds(30));
        ASSERT_EQ(made.status, ExitStatus::exited(0))
            << "localedef could not make " << iso_locale << " (is the locales package installed?)\n"
            << made.standard_error;
    }

    std::vector<std::string> iso_environment() const {
        return {"LANG=" + iso_locale, "LOCPATH=" + locales.path().string()};
    }

    TempDir locales;
};

TEST_F(Iso88592Locale, ShownAsOnAUtf8TerminalWithLookAlikesForWhatItLacks) {
    Finished utf8 = class_tally_on(pairs_with_letters);
    Finished iso = class_tally_on(pairs_with_letters, iso_environment(), "ISO-8859-2");

    std::vector<std::string> expected = utf8.rows;
    ASSERT_EQ(expected[10], "9áő:2, 10─:1,");
    expected[10] = "9áő:2, 10-:1,";
    EXPECT_EQ(iso.rows, expected);
    EXPECT_EQ(iso.cursor, utf8.cursor);
    EXPECT_EQ(iso.status, ExitStatus::exited(0));
    EXPECT_TRUE(iso.settings_restored);
    // The banner's "következő" as ISO-8859-2 bytes, and no byte a terminal of that codeset
    // takes as a control code.
    EXPECT_NE(iso.output.find("k\xF6vetkez\xF5"), std::string::npos);
    for (char byte : iso.output) {
        const auto value = static_cast<unsigned char>(byte);
        EXPECT_FALSE(value >= 0x80 && value <= 0x9F) << "byte " << int{value};
    }
}

// A locale that cannot be set (not made on this system, or not found where LOCPATH points)
// counts as the C locale, whose terminals are UTF-8: the screen is the one of C.UTF-8, with
// every letter and line, not the look-alikes, whatever codeset the locale's name gives.
TEST(UnsetLocale, CountsAsTheCLocaleAndShowsUtf8) {
    const Finished utf8 = class_tally_on(pairs_with_letters);
    ASSERT_EQ(utf8.rows[10], "9áő:2, 10─:1,");
    TempDir no_locales;
    const struct {
        const char* name;
        std::vector<std::string> environment;
    } cases[] = {
        {"a language no system has", {"LANG=xx_XX.UTF-8"}},
        {"ISO-8859-2 by name, not made", {"LC_ALL=" + iso_locale, "LOCPATH=" + no_locales.path().string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished unset = class_tally_on(pairs_with_letters, c.environment);
        EXPECT_EQ(unset.rows, utf8.rows);
        EXPECT_EQ(unset.cursor, utf8.cursor);
        EXPECT_EQ(unset.status, ExitStatus::exited(0));
        EXPECT_TRUE(unset.settings_restored);
    }
}

TEST_F(Iso88592Locale, TypedBytesAreItsCharacters) {
    TempDir dir;
    TerminalSession run({program_path("power_product"), {}, dir.path(), iso_environment()}, {.codeset = "ISO-8859-2"});
    const std::string& prompt_a = texts::prompt_a;
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a));
    // o with double acute and a with acute, one byte each.
    run.type("\xF5\xE1");
    ASSERT_TRUE(wait_for_prompt(run, 0, prompt_a, "őá"));
    run.type("\x7F\x7F"
             "2\r");
    ASSERT_TRUE(enter_at(run, 1, texts::prompt_b, "5"));
    ASSERT_TRUE(wait_for_row(run, 7, texts::power_closing_line));
    EXPECT_EQ(run.screen().row(3), "2^5=32");
    run.type("x");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.settings_at_exit(), run.settings_at_start());
}

}  // namespace
}  // namespace e2e
