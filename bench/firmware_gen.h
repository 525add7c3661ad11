// The generated firmware files of the check-pass benchmarks: 32-byte data records with a type
// 04 record every 64 KiB, as text or (every record starting at a block boundary) in the form
// that is then enciphered. No address is written twice.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hex_fixtures.h"

namespace bench {

inline const unsigned char kBenchKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                            0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
inline const char* const kBenchKeyHex = "2B7E151628AED2A6ABF7158809CF4F3C";

// About `bytes` of records at addresses that go up from 0x300000 and never repeat (a file of
// 40 MB holds about 18 MB of data), with a type 04 record at every 64 KiB boundary.
inline std::string FirmwareRecords(bool blockAligned, std::size_t bytes = 4 * 1024 * 1024) {
    using hexfix::Record;
    std::string out;
    out.reserve(bytes + 64);
    auto add = [&](const std::string& record) {
        out += record;
        if (blockAligned)
            while (out.size() % 16) out += ' ';
        else
            out += '\n';
    };
    constexpr long kFirst = 0x300000;
    std::vector<int> data(32);
    for (long i = 0; i == 0 || out.size() < bytes; ++i) {  // at least one data record
        long address = kFirst + i * 32;
        if ((address & 0xFFFF) == 0)
            add(Record(4, 0, {static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xFF)}));
        for (int k = 0; k < 32; ++k) data[k] = static_cast<int>((i * 31 + k * 7) & 0xFF);
        add(Record(0, static_cast<int>(address & 0xFFFF), data));
    }
    add(Record(1, 0, {}));
    return out;
}

inline std::string EncipheredFirmware(std::size_t bytes = 4 * 1024 * 1024) {
    return hexfix::Encipher(FirmwareRecords(true, bytes), kBenchKey);
}

}  // namespace bench
