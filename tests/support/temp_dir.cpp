/*
 * Makes a uniquely named directory under the system's temporary path, reads and writes files in it
 * by name, and deletes the whole tree on destruction. A directory that cannot be made or a file
 * that cannot be opened throws, while a failed removal is dropped.
 */
#include "temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace test_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zh_test_XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
    // real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, remove_all does not throw filesystem errors, which would end the program
    // if they left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write_file(std::string_view name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + (path_ / name).string());
    }
}

std::string TempDir::read_file(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + (path_ / name).string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempDir::read_file_start(std::string_view name, std::size_t count) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + (path_ / name).string());
    }
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // A short file leaves zero padding to cut: 10 bytes asked of a 4-byte file give a gcount of 4.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool TempDir::has_file(std::string_view name) const { return std::filesystem::exists(path_ / name); }

}  // namespace test_support
