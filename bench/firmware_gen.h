// The generated firmware files of the check-pass benchmarks: 32-byte data records that fill the
// flash of device type 4 (256 KiB from 0x3D8000, the largest device), with a type 04 record at
// every 64 Ki-word boundary, as text or (every record starting at a block boundary) in the form
// that is then enciphered. No address is written twice. Larger files (`overDevice`) go on past
// the device's flash, for the refusal and its memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hex_fixtures.h"

namespace bench {

inline const unsigned char kBenchKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                            0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
inline const char* const kBenchKeyHex = "2B7E151628AED2A6ABF7158809CF4F3C";
inline constexpr int kBenchDevice = 4;
inline constexpr std::size_t kDeviceDataBytes = 256 * 1024;

// `dataBytes` of data in 32-byte records from word address 0x3D8000 up, then the end record.
inline std::string FirmwareRecords(bool blockAligned, std::size_t dataBytes = kDeviceDataBytes) {
    using hexfix::Record;
    std::string out;
    out.reserve(dataBytes * 5 / 2 + 64);
    auto add = [&](const std::string& record) {
        out += record;
        if (blockAligned)
            while (out.size() % 16) out += ' ';
        else
            out += '\n';
    };
    constexpr long kFirst = 0x3D8000;
    std::vector<int> data(32);
    const long records = static_cast<long>(dataBytes / 32);
    for (long i = 0; i == 0 || i < records; ++i) {  // at least one data record
        long address = kFirst + i * 16;             // 16 words of 2 bytes each
        if (i == 0 || (address & 0xFFFF) == 0)
            add(Record(
                4, 0, {static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xFF)}));
        for (int k = 0; k < 32; ++k) data[k] = static_cast<int>((i * 31 + k * 7) & 0xFF);
        add(Record(0, static_cast<int>(address & 0xFFFF), data));
    }
    add(Record(1, 0, {}));
    return out;
}

inline std::string EncipheredFirmware(std::size_t dataBytes = kDeviceDataBytes) {
    return hexfix::Encipher(FirmwareRecords(true, dataBytes), kBenchKey);
}

}  // namespace bench
