// The register image, the field copies and the binding of every page control to the image.
#include "register_map.h"

#include "qd57.h"
#include "register_image.h"
#include "ui/ui.h"

namespace quillon {

// Zero until a read or a file load fills it. Entries 0..299 mirror the drive, and the rest exist
// only so that a parameter file's 600 entries fit. Every table below indexes into it, and the
// map's highest reach is the 32-bit pair at 293/294.
std::uint16_t RegImage[kImageSize] = {};

// One copy per FieldPair row, reached through its Copy pointer. Each keeps the last known bits of
// its register, so that MergeField can change only the edited field or flag and keep the other
// bits.
std::uint16_t FieldReg60 = 0, FieldReg61 = 0, FieldReg62 = 0, FieldReg63 = 0, FieldReg64 = 0,
              FieldReg65 = 0, FieldReg66 = 0, FieldReg67 = 0, FieldReg102 = 0, FieldReg103 = 0;

namespace {

// Short names so that each row of the map fits on one line.
constexpr auto RW = DIR_READ_WRITE;
constexpr auto R = DIR_READ;
constexpr auto W = DIR_WRITE;

// One row per bound control, page by page.
const RegisterMapEntry kMap[] = {
    // main panel
    {PAGE_MAIN, 22, 93, CONV_PLAIN, R, 0},
    {PAGE_MAIN, 23, 94, CONV_DIV100, R, 0},

    // P0
    {PAGE_PARAM0, 3, 17, CONV_PLAIN, RW, 0},
    {PAGE_PARAM0, 4, 19, CONV_PLAIN, RW, 0},
    {PAGE_PARAM0, 5, 20, CONV_PLAIN, RW, 0},
    {PAGE_PARAM0, 6, 21, CONV_PLAIN, RW, 0},
    {PAGE_PARAM0, 7, 22, CONV_PLAIN, RW, 0},
    {PAGE_PARAM0, 8, 23, CONV_PLAIN, RW, 0},
    {PAGE_PARAM0, 9, 60, CONV_FIELD_5_1, RW, 0x001F},
    {PAGE_PARAM0, 12, 60, CONV_FIELD_5_1, RW, 0x0020},
    {PAGE_PARAM0, 13, 61, CONV_FIELD_5_1, RW, 0x001F},
    {PAGE_PARAM0, 14, 61, CONV_FIELD_5_1, RW, 0x0020},
    {PAGE_PARAM0, 15, 62, CONV_FIELD_5_1, RW, 0x001F},
    {PAGE_PARAM0, 16, 62, CONV_FIELD_5_1, RW, 0x0020},
    {PAGE_PARAM0, 17, 63, CONV_FIELD_5_1, RW, 0x001F},
    {PAGE_PARAM0, 18, 63, CONV_FIELD_5_1, RW, 0x0020},
    {PAGE_PARAM0, 19, 64, CONV_FIELD_5_1, RW, 0x001F},
    {PAGE_PARAM0, 20, 64, CONV_FIELD_5_1, RW, 0x0020},
    {PAGE_PARAM0, 21, 65, CONV_FIELD_5_1, RW, 0x001F},
    {PAGE_PARAM0, 22, 65, CONV_FIELD_5_1, RW, 0x0020},
    {PAGE_PARAM0, 23, 66, CONV_FIELD_4_1, RW, 0x000F},
    {PAGE_PARAM0, 24, 122, CONV_PLAIN, RW, 0},
    {PAGE_PARAM0, 25, 66, CONV_FIELD_4_1, RW, 0x0010},
    {PAGE_PARAM0, 26, 103, CONV_FIELD_4_1, RW, 0x000F},
    {PAGE_PARAM0, 27, 102, CONV_FIELD_4_1, RW, 0x000F},
    {PAGE_PARAM0, 28, 67, CONV_FIELD_4_1, RW, 0x000F},
    {PAGE_PARAM0, 29, 103, CONV_FIELD_4_1, RW, 0x0010},
    {PAGE_PARAM0, 30, 102, CONV_FIELD_4_1, RW, 0x0010},
    {PAGE_PARAM0, 31, 67, CONV_FIELD_4_1, RW, 0x0010},
    {PAGE_PARAM0, 32, 60, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 33, 61, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 34, 62, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 35, 63, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 36, 64, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 37, 65, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 38, 66, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 39, 103, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 40, 102, CONV_PLAIN, R, 0},
    {PAGE_PARAM0, 41, 67, CONV_PLAIN, R, 0},

    // P1 (control 12 is register 43 and control 13 register 44, both ways)
    {PAGE_PARAM1, 4, 24, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 5, 25, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 6, 26, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 7, 27, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 8, 28, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 9, 40, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 10, 41, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 11, 42, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 12, 43, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 13, 44, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 14, 45, CONV_PLAIN, RW, 0},
    {PAGE_PARAM1, 15, 46, CONV_PLAIN, RW, 0},

    // P2
    {PAGE_PARAM2, 2, 30, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 3, 36, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 4, 50, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 5, 37, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 6, 38, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 7, 51, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 8, 47, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 9, 33, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 10, 34, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 11, 35, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 12, 31, CONV_PLAIN, R, 0},
    {PAGE_PARAM2, 13, 32, CONV_PLAIN, R, 0},
    {PAGE_PARAM2, 14, 49, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 15, 52, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 16, 53, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 17, 54, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 18, 55, CONV_PLAIN, RW, 0},
    {PAGE_PARAM2, 19, 48, CONV_PLAIN, RW, 0},

    // P3
    {PAGE_PARAM3, 2, REG_MOTION_CMD, CONV_COMMAND, W, 0},
    {PAGE_PARAM3, 3, 288, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 4, 295, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 5, 287, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 6, 84, CONV_PLAIN, R, 0},
    {PAGE_PARAM3, 7, 72, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 8, 78, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 9, 70, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 10, 71, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 12, 73, CONV_INT32, RW, 0},
    {PAGE_PARAM3, 13, REG_MOTION_CMD, CONV_COMMAND, W, 0},
    {PAGE_PARAM3, 14, 85, CONV_COMMAND, W, 0},
    {PAGE_PARAM3, 15, 291, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 16, 75, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 17, 76, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 18, 289, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 19, 298, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 20, 297, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 21, 296, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 22, 290, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 23, 293, CONV_INT32, RW, 0},
    {PAGE_PARAM3, 29, 8, CONV_METER, R, 0},
    {PAGE_PARAM3, 30, 77, CONV_PLAIN, RW, 0},
    {PAGE_PARAM3, 31, REG_MOTION_CMD, CONV_COMMAND, W, 0},
    {PAGE_PARAM3, 32, REG_MOTION_CMD, CONV_COMMAND, W, 0},

    // P4
    {PAGE_PARAM4, 2, 125, CONV_TABLE32, RW, 0},
    {PAGE_PARAM4, 3, 105, CONV_TABLE16, RW, 0},
    {PAGE_PARAM4, 4, 100, CONV_PLAIN, RW, 0},

    // S0: bit views of registers 2, 4, 5 (bits 0..5) and 3 (bits 0, 1)
    {PAGE_STATUS0, 9, 2, CONV_BIT, R, 0x0001},
    {PAGE_STATUS0, 10, 2, CONV_BIT, R, 0x0002},
    {PAGE_STATUS0, 11, 2, CONV_BIT, R, 0x0004},
    {PAGE_STATUS0, 12, 2, CONV_BIT, R, 0x0008},
    {PAGE_STATUS0, 13, 2, CONV_BIT, R, 0x0010},
    {PAGE_STATUS0, 14, 2, CONV_BIT, R, 0x0020},
    {PAGE_STATUS0, 15, 4, CONV_BIT, R, 0x0001},
    {PAGE_STATUS0, 16, 4, CONV_BIT, R, 0x0002},
    {PAGE_STATUS0, 17, 4, CONV_BIT, R, 0x0004},
    {PAGE_STATUS0, 18, 4, CONV_BIT, R, 0x0008},
    {PAGE_STATUS0, 19, 4, CONV_BIT, R, 0x0010},
    {PAGE_STATUS0, 20, 4, CONV_BIT, R, 0x0020},
    {PAGE_STATUS0, 21, 5, CONV_BIT, R, 0x0001},
    {PAGE_STATUS0, 22, 5, CONV_BIT, R, 0x0002},
    {PAGE_STATUS0, 23, 5, CONV_BIT, R, 0x0004},
    {PAGE_STATUS0, 24, 5, CONV_BIT, R, 0x0008},
    {PAGE_STATUS0, 25, 5, CONV_BIT, R, 0x0010},
    {PAGE_STATUS0, 26, 5, CONV_BIT, R, 0x0020},
    {PAGE_STATUS0, 29, 3, CONV_BIT, R, 0x0001},
    {PAGE_STATUS0, 30, 3, CONV_BIT, R, 0x0002},

    // S1: register 0 bits 0..8, then the scalar displays
    {PAGE_STATUS1, 3, 0, CONV_BIT, R, 0x0001},
    {PAGE_STATUS1, 4, 0, CONV_BIT, R, 0x0002},
    {PAGE_STATUS1, 5, 0, CONV_BIT, R, 0x0004},
    {PAGE_STATUS1, 6, 0, CONV_BIT, R, 0x0008},
    {PAGE_STATUS1, 7, 0, CONV_BIT, R, 0x0010},
    {PAGE_STATUS1, 8, 0, CONV_BIT, R, 0x0020},
    {PAGE_STATUS1, 9, 0, CONV_BIT, R, 0x0040},
    {PAGE_STATUS1, 10, 0, CONV_BIT, R, 0x0080},
    {PAGE_STATUS1, 11, 0, CONV_BIT, R, 0x0100},
    {PAGE_STATUS1, 12, 10, CONV_PLAIN, R, 0},
    {PAGE_STATUS1, 13, 11, CONV_DIV1000, R, 0},
    {PAGE_STATUS1, 14, 12, CONV_INT32, R, 0},
    {PAGE_STATUS1, 15, 14, CONV_INT32, R, 0},
};

// The columns are register, field control, flag control, word control and width. The word controls
// (32..41) are the read-only CONV_PLAIN rows of P0 for the same register. The 102 and 103 rows
// follow the map's cross-over: control 27 is register 102 and control 26 is register 103.
const FieldPair kFieldPairs[] = {
    {60, 9, 12, 32, 5, &FieldReg60},    {61, 13, 14, 33, 5, &FieldReg61},
    {62, 15, 16, 34, 5, &FieldReg62},   {63, 17, 18, 35, 5, &FieldReg63},
    {64, 19, 20, 36, 5, &FieldReg64},   {65, 21, 22, 37, 5, &FieldReg65},
    {66, 23, 25, 38, 4, &FieldReg66},   {67, 28, 31, 41, 4, &FieldReg67},
    {102, 27, 30, 40, 4, &FieldReg102}, {103, 26, 29, 39, 4, &FieldReg103},
};

// Buttons 31 and 32 run while held: the command on mouse-down, stop (6) when released.
const PageCommand kPageCommands[] = {
    {PAGE_PARAM3, 13, EVENT_LEFT_CLICK, REG_MOTION_CMD, 1},
    {PAGE_PARAM3, 2, EVENT_LEFT_CLICK, REG_MOTION_CMD, 2},
    {PAGE_PARAM3, 31, EVENT_LEFT_CLICK, REG_MOTION_CMD, 3},
    {PAGE_PARAM3, 31, EVENT_COMMIT, REG_MOTION_CMD, 6},
    {PAGE_PARAM3, 32, EVENT_LEFT_CLICK, REG_MOTION_CMD, 4},
    {PAGE_PARAM3, 32, EVENT_COMMIT, REG_MOTION_CMD, 6},
    {PAGE_PARAM3, 14, EVENT_COMMIT, 85, 1},
};

}  // namespace

// The spans view the static arrays themselves, so they stay valid for the whole run.
std::span<const RegisterMapEntry> RegisterMap() { return kMap; }
std::span<const FieldPair> FieldPairs() { return kFieldPairs; }
std::span<const PageCommand> PageCommands() { return kPageCommands; }

// A linear scan where the first row matching page and control wins. No (page, control) pair
// appears twice in kMap, so the result is the only row.
const RegisterMapEntry* FindMapEntry(PageId page, int control) {
    for (const auto& e : kMap)
        if (e.Page == page && e.ControlId == control) return &e;
    return nullptr;
}

// Only P0 has field pairs, so every other page returns at once. Only the field and flag controls
// match: control 25 finds the row of register 66 through its flag, while word control 38 finds
// nothing here.
const FieldPair* FindFieldPair(PageId page, int control) {
    if (page != PAGE_PARAM0) return nullptr;
    for (const auto& p : kFieldPairs)
        if (p.FieldControl == control || p.FlagControl == control) return &p;
    return nullptr;
}

// The event is part of the key because buttons 31 and 32 have two rows each. For P3 control 31,
// EVENT_LEFT_CLICK finds value 3, EVENT_COMMIT finds 6, and any other event finds nothing.
const PageCommand* FindPageCommand(PageId page, int control, int event) {
    for (const auto& c : kPageCommands)
        if (c.Page == page && c.ControlId == control && c.Event == event) return &c;
    return nullptr;
}

// This reads the handle arrays at call time, so before start-up fills them every page gets 0.
int PageHandle(PageId page) {
    switch (page) {
        case PAGE_MAIN: return MainHandle;
        case PAGE_PARAM0:
        case PAGE_PARAM1:
        case PAGE_PARAM2:
        case PAGE_PARAM3:
        // The parameter pages are consecutive enumerators: PAGE_PARAM3 - PAGE_PARAM0 = 3 picks
        // ParamPageHandle[3].
        case PAGE_PARAM4: return ParamPageHandle[page - PAGE_PARAM0];
        case PAGE_STATUS0: return StatusPageHandle[0];
        case PAGE_STATUS1: return StatusPageHandle[1];
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

// Built as unsigned and then converted; under C++20 (which std::span needs) the conversion wraps.
// Low 0xFFFF with high 0xFFFF gives -1; low 0 with high 1 gives 65536.
std::int32_t JoinInt32(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(low) |
                                     (static_cast<std::uint32_t>(high) << 16));
}
std::uint16_t LowWord(std::int32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
// Under C++20 the right shift of a negative value is arithmetic, and the mask keeps 16 bits. So -1
// splits into 0xFFFF and 0xFFFF, and JoinInt32 joins them back to -1.
std::uint16_t HighWord(std::int32_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }

// Worked example with width 4, copy 0x0143, f 0x1A and g 2. The field mask 0xF gives 0x0140 | 0xA
// = 0x014A, so bits of f above the width are dropped. The flag is bit 4, and g's lowest bit is 0,
// so that bit is cleared. The result is 0x014A, with bits 5 and up of the copy untouched.
std::uint16_t MergeField(std::uint16_t copy, int width, long long f, long long g) {
    // Width must stay below 32 for these shifts; the map uses only 4 and 5.
    const unsigned fieldMask = (1u << width) - 1u;
    const unsigned flagBit = 1u << width;
    unsigned c = copy;
    // Clear the field bits and then insert f. The flag step below works the same way on its single
    // bit.
    c = (c & ~fieldMask) | (static_cast<unsigned>(f) & fieldMask);
    c = (c & ~flagBit) | ((static_cast<unsigned>(g) & 1u) << width);
    return static_cast<std::uint16_t>(c);
}

}  // namespace quillon
