/*
 * Holds the flash sector geometry of each device type as constant data and answers from it: the
 * table of a type, its copy into a sector table, and the flash size it spans. Any device type
 * without a table of its own is answered with type 2's table. Each table lists its sectors from
 * the highest address down, so sector A is always the top of flash.
 */
#include "sectors.h"

namespace orvane {

namespace {

// Fills slots E to H of the four-sector devices; ApplyDeviceSectors never copies these slots, and
// FlashBytes never counts them.
constexpr SectorRange kUnused{0, 0};

// clang-format off
constexpr DeviceSectors kType0{4,
                               {{{0x3F6000, 0x3F8000},
                                 {0x3F4000, 0x3F6000},
                                 {0x3F2000, 0x3F4000},
                                 {0x3F0000, 0x3F2000},
                                 kUnused, kUnused, kUnused, kUnused}}};
constexpr DeviceSectors kType1{4,
                               {{{0x3F7000, 0x3F8000},
                                 {0x3F6000, 0x3F7000},
                                 {0x3F5000, 0x3F6000},
                                 {0x3F4000, 0x3F5000},
                                 kUnused, kUnused, kUnused, kUnused}}};
constexpr DeviceSectors kType2{8,
                               {{{0x3F6000, 0x3F8000},
                                 {0x3F4000, 0x3F6000},
                                 {0x3F2000, 0x3F4000},
                                 {0x3F0000, 0x3F2000},
                                 {0x3EE000, 0x3F0000},
                                 {0x3EC000, 0x3EE000},
                                 {0x3EA000, 0x3EC000},
                                 {0x3E8000, 0x3EA000}}}};
constexpr DeviceSectors kType3{8,
                               {{{0x3F7000, 0x3F8000},
                                 {0x3F6000, 0x3F7000},
                                 {0x3F5000, 0x3F6000},
                                 {0x3F4000, 0x3F5000},
                                 {0x3F3000, 0x3F4000},
                                 {0x3F2000, 0x3F3000},
                                 {0x3F1000, 0x3F2000},
                                 {0x3F0000, 0x3F1000}}}};
constexpr DeviceSectors kType4{8,
                               {{{0x3F4000, 0x3F8000},
                                 {0x3F0000, 0x3F4000},
                                 {0x3EC000, 0x3F0000},
                                 {0x3E8000, 0x3EC000},
                                 {0x3E4000, 0x3E8000},
                                 {0x3E0000, 0x3E4000},
                                 {0x3DC000, 0x3E0000},
                                 {0x3D8000, 0x3DC000}}}};
// clang-format on

}  // namespace

// Types 0 to 4 have tables. Any other value, negative ones included, gets type 2, which is also
// the default of CheckSettings.
const DeviceSectors& SectorsOfDevice(int deviceType) {
    switch (deviceType) {
        case 0: return kType0;
        case 1: return kType1;
        case 3: return kType3;
        case 4: return kType4;
        default: return kType2;
    }
}

void ApplyDeviceSectors(SectorTable& table, int deviceType) {
    const DeviceSectors& device = SectorsOfDevice(deviceType);
    // Copies only sectorCount entries, so for types 0 and 1 slots E to H keep whatever an earlier
    // device type wrote there.
    for (int k = 0; k < device.sectorCount; ++k) table[k] = device.ranges[k];
}

// Example: type 2 has eight sectors of 0x2000 words each, 0x10000 words, so 0x20000 bytes. Type 1
// has four sectors of 0x1000 words, 0x4000 words, so 0x8000 bytes.
std::size_t FlashBytes(int deviceType) {
    const DeviceSectors& device = SectorsOfDevice(deviceType);
    std::size_t words = 0;
    for (int k = 0; k < device.sectorCount; ++k)
        words += device.ranges[k].high - device.ranges[k].low;
    return 2 * words;
}

}  // namespace orvane
