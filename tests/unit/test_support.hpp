// Helpers shared by the unit tests: texts as plain strings, and a scratch directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "temp_dir.hpp"
#include "text/line_text.hpp"

namespace test_support {

// The bytes as a LineText, cut at 255 bytes as LineText does.
inline console_io::LineText text_of(const std::string& bytes) {
    console_io::LineText text;
    text.append(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    return text;
}

inline std::string string_of(const console_io::LineText& text) {
    return std::string(reinterpret_cast<const char*>(text.bytes.data()), text.length);
}

// A fresh directory, entered so that bare file names resolve in it as they do for the
// programs; the previous directory comes back and the scratch one goes when this ends.
class ScratchDirectory {
public:
    ScratchDirectory() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~ScratchDirectory() { std::filesystem::current_path(previous_); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    std::string read_file(std::string_view name) const { return dir_.read_file(name); }

private:
    std::filesystem::path previous_;
    TempDir dir_;
};

}  // namespace test_support
