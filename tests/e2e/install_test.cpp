// The installed layout: cmake --install of this build tree into a scratch DESTDIR, then an
// installed program run from another folder on the sample data installed with it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "detached_run.hpp"
#include "program_texts.hpp"
#include "screen_waits.hpp"
#include "temp_dir.hpp"
#include "terminal_session.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

const std::vector<std::string> programs = {"class_tally", "town_tally", "power_product", "compositions",
                                           "weak_compositions"};

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// gzip -9n output: no file name and no time stamp in the header (RFC 1952), so the bytes
// depend on the contents alone.
bool is_reproducible_gzip(const std::string& bytes) {
    constexpr char file_name_flag = 0x08;
    return bytes.size() > 10 && bytes.compare(0, 3, "\x1f\x8b\x08") == 0 && (bytes[3] & file_name_flag) == 0 &&
           bytes.compare(4, 4, std::string(4, '\0')) == 0;
}

std::string gunzipped(const fs::path& file) {
    DetachedResult gzip = run_without_terminal({ZH_GZIP_COMMAND, {"-dc", file.string()}, {}});
    EXPECT_EQ(gzip.status, ExitStatus::exited(0)) << gzip.standard_error;
    return gzip.standard_output;
}

// Installs the build tree under destdir with the prefix /usr, as the Debian package does.
void install_into(const TempDir& destdir) {
    DetachedResult install = run_without_terminal({"/bin/sh",
                                                   {"-c", "DESTDIR=\"$1\" exec \"$2\" --install \"$3\" --prefix /usr",
                                                    "sh", destdir.path().string(), ZH_CMAKE_COMMAND, ZH_BUILD_DIR},
                                                   {}},
                                                  std::chrono::seconds(60));
    ASSERT_EQ(install.status, ExitStatus::exited(0)) << install.standard_output << install.standard_error;
}

TEST(Install, ProgramsManualPagesAndSampleDataInPlace) {
    TempDir destdir;
    ASSERT_NO_FATAL_FAILURE(install_into(destdir));
    const fs::path usr = destdir.path() / "usr";
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const fs::path binary = usr / "bin" / program;
        ASSERT_TRUE(fs::is_regular_file(binary));
        EXPECT_NE(fs::status(binary).permissions() & fs::perms::others_exec, fs::perms::none);
        const fs::path page = usr / "share/man/man1" / (program + ".1.gz");
        ASSERT_TRUE(fs::is_regular_file(page));
        EXPECT_TRUE(is_reproducible_gzip(text_of(page)));
        std::string title = ".TH ";
        for (char c : program) title += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(gunzipped(page).find(title + " 1 "), std::string::npos);
    }
    const fs::path doc = usr / "share/doc/zh2005";
    EXPECT_TRUE(fs::is_regular_file(doc / "README.md"));
    EXPECT_TRUE(fs::is_regular_file(doc / "copyright"));
    EXPECT_TRUE(is_reproducible_gzip(text_of(doc / "changelog.gz")));
    EXPECT_TRUE(gunzipped(doc / "changelog.gz").starts_with("zh2005 (" ZH_PROJECT_VERSION ") "));
    EXPECT_TRUE(fs::is_regular_file(doc / "examples/zh2a.txt"));
    EXPECT_TRUE(fs::is_regular_file(doc / "examples/zh2b.txt"));

    // The installed town_tally, started in a folder of its own that holds the installed zh2a.txt.
    TempDir data;
    fs::copy_file(doc / "examples/zh2a.txt", data.path() / "zh2a.txt");
    TerminalSession run({(usr / "bin/town_tally").string(), {}, data.path()});
    ASSERT_TRUE(wait_for_closing_line(run, 13, texts::tally_closing_line));
    EXPECT_EQ(run.screen().row(9), "Városok száma:6");
    EXPECT_EQ(run.screen().row(11), "Megyék száma:4");
    run.type("x");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace e2e
