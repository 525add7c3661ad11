// Page refresh: the whole image into every bound control, the meter's range and the controls
// dimmed by the drive's model code. Only value attributes are set, so no callback runs.
#include <cstdint>
#include <cstdlib>

#include "register_image.h"
#include "register_map.h"
#include "ui/ui.h"

namespace quillon {

// The signed 32-bit value ShowMeter last joined from image entries 8 and 9.
std::int32_t PosValue = 0;
// The absolute value of PosValue, taken by unsigned negation so that the most negative value gives
// 2^31 without signed overflow.
std::uint32_t PosMagnitude = 0;

namespace {

// The ranges are scanned in order, and the first one whose bound exceeds the magnitude is used.
struct MeterRange {
    std::uint32_t below;  // magnitudes under this use the range
    // The meter is set to run from -max to max.
    std::int32_t max;
};
// The last range is capped at 2^24 and also takes every larger magnitude.
// clang-format off
const MeterRange kMeterRanges[] = {
    {10000, 10000}, {100000, 100000}, {1000000, 1000000}, {10000000, 10000000},
    {0xFFFFFFFFu, 16777216},
};
// clang-format on

enum DimAction : std::uint8_t { KEPT, DIM, UNDIM };

// A control whose dimmed state is set from the drive's model code.
struct DimTarget {
    PageId page;
    int control;
};
// clang-format off
const DimTarget kDimTargets[] = {
    {PAGE_PARAM0, 17}, {PAGE_PARAM0, 19}, {PAGE_PARAM0, 21}, {PAGE_PARAM0, 26}, {PAGE_PARAM0, 27},
    {PAGE_PARAM0, 28}, {PAGE_STATUS0, 27}, {PAGE_STATUS0, 28}, {PAGE_STATUS0, 30},
};
// clang-format on
constexpr int kDimTargetCount = sizeof kDimTargets / sizeof kDimTargets[0];

// One row per model code. KEPT leaves the attribute as it is, DIM dims the control and UNDIM
// undims it.
struct ModelDimming {
    std::uint16_t model;
    DimAction action[kDimTargetCount];  // in the order of kDimTargets
};
// clang-format off
const ModelDimming kModelDimming[] = {
    {0x101, {KEPT, UNDIM, UNDIM, DIM, DIM, KEPT, DIM, DIM, KEPT}},
    {0x102, {KEPT, DIM, DIM, DIM, DIM, KEPT, DIM, DIM, KEPT}},
    {0x103, {KEPT, UNDIM, UNDIM, UNDIM, UNDIM, KEPT, UNDIM, UNDIM, KEPT}},
    {0x1010, {DIM, DIM, DIM, DIM, DIM, DIM, DIM, DIM, DIM}},
};
// clang-format on
// An unknown model shows no identity and undims all.
// clang-format off
const ModelDimming kUnknownModel = {
    0, {UNDIM, UNDIM, UNDIM, UNDIM, UNDIM, UNDIM, UNDIM, UNDIM, UNDIM}};

// The order controls are refreshed in; {PAGE_MAIN, 0} marks the model dimming step.
struct RefreshStep {
    // ShowAllReg skips a step whose pair has no register map entry.
    PageId page;
    int control;
};
// clang-format on
// clang-format off
const RefreshStep kRefreshOrder[] = {
    // register 0 bits, then 2, 3, 4, 5
    {PAGE_STATUS1, 3}, {PAGE_STATUS1, 4}, {PAGE_STATUS1, 5}, {PAGE_STATUS1, 6}, {PAGE_STATUS1, 7},
    {PAGE_STATUS1, 8}, {PAGE_STATUS1, 9}, {PAGE_STATUS1, 10}, {PAGE_STATUS1, 11},
    {PAGE_STATUS0, 9}, {PAGE_STATUS0, 10}, {PAGE_STATUS0, 11}, {PAGE_STATUS0, 12},
    {PAGE_STATUS0, 13}, {PAGE_STATUS0, 14}, {PAGE_STATUS0, 29}, {PAGE_STATUS0, 30},
    {PAGE_STATUS0, 15}, {PAGE_STATUS0, 16}, {PAGE_STATUS0, 17}, {PAGE_STATUS0, 18},
    {PAGE_STATUS0, 19}, {PAGE_STATUS0, 20}, {PAGE_STATUS0, 21}, {PAGE_STATUS0, 22},
    {PAGE_STATUS0, 23}, {PAGE_STATUS0, 24}, {PAGE_STATUS0, 25}, {PAGE_STATUS0, 26},
    // meter, status scalars
    {PAGE_PARAM3, 29},
    {PAGE_STATUS1, 12}, {PAGE_STATUS1, 13}, {PAGE_STATUS1, 14}, {PAGE_STATUS1, 15},
    // registers 17..55
    {PAGE_PARAM0, 3}, {PAGE_PARAM0, 4}, {PAGE_PARAM0, 5}, {PAGE_PARAM0, 6}, {PAGE_PARAM0, 7},
    {PAGE_PARAM0, 8},
    {PAGE_PARAM1, 4}, {PAGE_PARAM1, 5}, {PAGE_PARAM1, 6}, {PAGE_PARAM1, 7}, {PAGE_PARAM1, 8},
    {PAGE_PARAM2, 2}, {PAGE_PARAM2, 12}, {PAGE_PARAM2, 13}, {PAGE_PARAM2, 9}, {PAGE_PARAM2, 10},
    {PAGE_PARAM2, 11}, {PAGE_PARAM2, 3}, {PAGE_PARAM2, 5}, {PAGE_PARAM2, 6},
    {PAGE_PARAM1, 9}, {PAGE_PARAM1, 10}, {PAGE_PARAM1, 11}, {PAGE_PARAM1, 12}, {PAGE_PARAM1, 13},
    {PAGE_PARAM1, 14}, {PAGE_PARAM1, 15},
    {PAGE_PARAM2, 8}, {PAGE_PARAM2, 19}, {PAGE_PARAM2, 14}, {PAGE_PARAM2, 4}, {PAGE_PARAM2, 7},
    {PAGE_PARAM2, 15}, {PAGE_PARAM2, 16}, {PAGE_PARAM2, 17}, {PAGE_PARAM2, 18},
    // field pairs in register order 60..67, 102, 103, then their word controls
    {PAGE_PARAM0, 9}, {PAGE_PARAM0, 12}, {PAGE_PARAM0, 13}, {PAGE_PARAM0, 14},
    {PAGE_PARAM0, 15}, {PAGE_PARAM0, 16}, {PAGE_PARAM0, 17}, {PAGE_PARAM0, 18},
    {PAGE_PARAM0, 19}, {PAGE_PARAM0, 20}, {PAGE_PARAM0, 21}, {PAGE_PARAM0, 22},
    {PAGE_PARAM0, 23}, {PAGE_PARAM0, 25}, {PAGE_PARAM0, 28}, {PAGE_PARAM0, 31},
    {PAGE_PARAM0, 27}, {PAGE_PARAM0, 30}, {PAGE_PARAM0, 26}, {PAGE_PARAM0, 29},
    {PAGE_PARAM0, 32}, {PAGE_PARAM0, 33}, {PAGE_PARAM0, 34}, {PAGE_PARAM0, 35},
    {PAGE_PARAM0, 36}, {PAGE_PARAM0, 37}, {PAGE_PARAM0, 38}, {PAGE_PARAM0, 39},
    {PAGE_PARAM0, 40}, {PAGE_PARAM0, 41},
    // registers 70..84
    {PAGE_PARAM3, 9}, {PAGE_PARAM3, 10}, {PAGE_PARAM3, 7}, {PAGE_PARAM3, 12}, {PAGE_PARAM3, 16},
    {PAGE_PARAM3, 17}, {PAGE_PARAM3, 30}, {PAGE_PARAM3, 8}, {PAGE_PARAM3, 6},
    // identity, then the dimming that depends on it
    {PAGE_MAIN, 22}, {PAGE_MAIN, 23}, {PAGE_MAIN, 0},
    {PAGE_PARAM4, 4}, {PAGE_PARAM0, 24},
    // registers 287..298
    {PAGE_PARAM3, 5}, {PAGE_PARAM3, 3}, {PAGE_PARAM3, 18}, {PAGE_PARAM3, 22}, {PAGE_PARAM3, 15},
    {PAGE_PARAM3, 23}, {PAGE_PARAM3, 4}, {PAGE_PARAM3, 21}, {PAGE_PARAM3, 20}, {PAGE_PARAM3, 19},
    // tables
    {PAGE_PARAM4, 3}, {PAGE_PARAM4, 2},
};
// clang-format on

void SetValue(int panel, int control, long long v) {
    // Integer values go through ATTR_CTRL_VAL as a long long.
    SetCtrlAttribute(panel, control, ATTR_CTRL_VAL, v);
}

// Picks the meter's symmetric range from the position's magnitude, then shows the value. For
// example, 54321 passes 10000, stops below 100000 and gives ±100000, while exactly 10000 already
// moves on to the next range. The 0xFFFFFFFF bound stops the scan at the last entry.
void ShowMeter(int panel, int control) {
    PosValue = JoinInt32(RegImage[8], RegImage[9]);
    PosMagnitude = PosValue < 0 ? 0u - static_cast<std::uint32_t>(PosValue)
                                : static_cast<std::uint32_t>(PosValue);
    const MeterRange* range = &kMeterRanges[0];
    while (PosMagnitude >= range->below && range->below != 0xFFFFFFFFu) ++range;
    SetCtrlAttribute(panel, control, ATTR_MAX_VALUE, range->max);
    SetCtrlAttribute(panel, control, ATTR_MIN_VALUE, -range->max);
    SetValue(panel, control, PosValue);
}

void ShowEntry(const RegisterMapEntry& e) {
    const int panel = PageHandle(e.Page);
    const int c = e.ControlId;
    const std::uint16_t* reg = &RegImage[e.Register];
    switch (e.Conversion) {
        case CONV_PLAIN: SetValue(panel, c, *reg); break;
        case CONV_BIT: SetValue(panel, c, *reg & e.BitMask); break;
        case CONV_FIELD_5_1:
        case CONV_FIELD_4_1: {
            const FieldPair* pair = FindFieldPair(e.Page, c);
            *pair->Copy = *reg;
            // The flag is bit Width of the word and the field is the bits below it. With Width 5
            // and word 0x2B, the field shows 11 and the flag shows 1. Before that, the pair's
            // shared copy is set from the image, so a later commit merges into the word as last
            // shown.
            const bool isFlag = c == pair->FlagControl;
            SetValue(panel, c,
                     isFlag ? (*pair->Copy >> pair->Width) & 1
                            : *pair->Copy & ((1u << pair->Width) - 1u));
            break;
        }
        // Takes two consecutive image entries.
        case CONV_INT32: SetValue(panel, c, JoinInt32(reg[0], reg[1])); break;
        // For example, a raw 1234 shows as 1.234, and as 12.34 under CONV_DIV100.
        case CONV_DIV1000: SetCtrlAttribute(panel, c, ATTR_CTRL_VAL, *reg / 1000.0); break;
        case CONV_DIV100: SetCtrlAttribute(panel, c, ATTR_CTRL_VAL, *reg / 100.0); break;
        case CONV_METER: ShowMeter(panel, c); break;
        case CONV_TABLE16:
            // Fills column 3, rows 1 to 16, from 16 consecutive entries.
            for (int r = 1; r <= 16; ++r) SetTableCellVal(panel, c, MakePoint(3, r), reg[r - 1]);
            break;
        case CONV_TABLE32:
            // Uses 32 consecutive entries, one pair per row.
            for (int r = 1; r <= 16; ++r)
                SetTableCellVal(panel, c, MakePoint(3, r),
                                JoinInt32(reg[2 * (r - 1)], reg[2 * (r - 1) + 1]));
            break;
        // A command has no register value to show.
        case CONV_COMMAND: break;
    }
}

// The last row whose model matches the image's model code wins. An unknown code also zeroes
// identity controls 22 and 23 on the main page.
void ApplyModelDimming() {
    const ModelDimming* row = &kUnknownModel;
    for (const auto& m : kModelDimming)
        if (m.model == RegImage[REG_MODEL_CODE]) row = &m;
    if (row == &kUnknownModel) {
        SetValue(PageHandle(PAGE_MAIN), 22, 0);
        SetCtrlAttribute(PageHandle(PAGE_MAIN), 23, ATTR_CTRL_VAL, 0.0);
    }
    for (int i = 0; i < kDimTargetCount; ++i) {
        if (row->action[i] == KEPT) continue;
        SetCtrlAttribute(PageHandle(kDimTargets[i].page), kDimTargets[i].control, ATTR_DIMMED,
                         row->action[i] == DIM ? 1 : 0);
    }
}

}  // namespace

// Refreshes in the table's order. The dimming step comes after controls 22 and 23, so the zeroing
// for an unknown model is not overwritten by their own refresh.
void ShowAllReg() {
    for (const auto& step : kRefreshOrder) {
        if (step.page == PAGE_MAIN && step.control == 0) {
            ApplyModelDimming();
            continue;
        }
        if (const RegisterMapEntry* e = FindMapEntry(step.page, step.control)) ShowEntry(*e);
    }
}

}  // namespace quillon
