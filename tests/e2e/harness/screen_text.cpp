#include "screen_text.hpp"

#include <algorithm>

namespace e2e {

std::string shown(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

int cells(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

std::vector<std::string> top_rows(const VirtualScreen& screen, std::size_t count) {
    std::vector<std::string> rows = screen.all_rows();
    rows.resize(count);
    return rows;
}

testing::AssertionResult same_bytes(const std::string& got, const std::string& expected) {
    if (got == expected) return testing::AssertionSuccess();
    const auto [at, ignored] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const auto offset = static_cast<std::size_t>(at - got.begin());
    return testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size()
                                       << ", first difference at byte " << offset << ": \""
                                       << got.substr(offset, 40) << "\" instead of \""
                                       << expected.substr(offset, 40) << "\"";
}

}  // namespace e2e
