// Helpers shared by the unit tests: texts as plain strings, and a scratch directory.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "line_text.hpp"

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
    ScratchDirectory() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zh_unit_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace test_support
