// Strict number parsing for the command line: the whole text must be one decimal number, or a
// hexadecimal one with a 0x prefix, within [min, max].
#pragma once

#include <charconv>
#include <string_view>

namespace drive_sim {

inline bool ParseNumber(std::string_view text, long min, long max, int& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    if (value < min || value > max) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace drive_sim
