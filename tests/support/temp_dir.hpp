// A fresh, empty directory for one test, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Creates or replaces the file `name` in the directory with exactly these bytes.
    void write_file(std::string_view name, std::string_view bytes) const;
    // The bytes of the file `name`; throws when it cannot be read.
    std::string read_file(std::string_view name) const;
    // The first `count` bytes of the file (all of it when it is shorter), also while a
    // program goes on writing it.
    std::string read_file_start(std::string_view name, std::size_t count) const;
    bool has_file(std::string_view name) const;

private:
    std::filesystem::path path_;
};

}  // namespace test_support
