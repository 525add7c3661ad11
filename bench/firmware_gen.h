// The generated firmware files of the check-pass benchmarks: 32-byte data records with a type
// 04 record every 64 KiB, as text or (every record starting at a block boundary) in the form
// that is then enciphered.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hex_fixtures.h"

namespace bench {

inline const unsigned char kBenchKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                            0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
inline const char* const kBenchKeyHex = "2B7E151628AED2A6ABF7158809CF4F3C";

// About `bytes` of records; their addresses run through 0x300000..0x3FFFFF again and again.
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
    std::vector<int> data(32);
    for (int i = 0; out.size() < bytes; ++i) {
        int address = i * 32;
        if ((address & 0xFFFF) == 0) add(Record(4, 0, {0x00, 0x30 + ((address >> 16) & 0x0F)}));
        for (int k = 0; k < 32; ++k) data[k] = (i * 31 + k * 7) & 0xFF;
        add(Record(0, address, data));
    }
    add(Record(1, 0, {}));
    return out;
}

inline std::string EncipheredFirmware(std::size_t bytes = 4 * 1024 * 1024) {
    return hexfix::Encipher(FirmwareRecords(true, bytes), kBenchKey);
}

}  // namespace bench
