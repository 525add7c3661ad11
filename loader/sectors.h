// Flash sector geometry of the drive's processors, by device type, held as data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

// One sector: the half-open range [low, high) of target addresses.
struct SectorRange {
    std::uint32_t low;
    std::uint32_t high;
};
// Sectors A to H; sector k is bit k of the erase mask.
using SectorTable = std::array<SectorRange, 8>;

struct DeviceSectors {
    int sectorCount;  // 4: the device defines A to D only; E to H are left as they are
    SectorTable ranges;
};

// The geometry of a device type; every type without a table of its own uses that of type 2.
const DeviceSectors& SectorsOfDevice(int deviceType);

// Writes the device's sectors into table (A to D only for the four-sector devices).
void ApplyDeviceSectors(SectorTable& table, int deviceType);

// Index of the first sector, A to H in order, that holds address; -1 when none does. Inline:
// the check pass asks it for every data record.
inline int SectorOfAddress(const SectorTable& table, std::uint32_t address) {
    for (int k = 0; k < static_cast<int>(table.size()); ++k)
        if (table[k].low <= address && address < table[k].high) return k;
    return -1;
}

// Bytes of flash the device holds: every address of its sectors, two bytes at each (the
// records' addresses count 16-bit words).
std::size_t FlashBytes(int deviceType);

}  // namespace orvane
