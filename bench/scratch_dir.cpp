/*
 * Has mkdtemp replace the X's of the pattern in place and keeps that path; the destructor removes
 * the tree, ignoring errors.
 */
#include "scratch_dir.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "output_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
