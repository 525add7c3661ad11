// Edits of the parameter pages: a committed control goes into the image and, with a link open,
// to the drive (function 06); the P3 command buttons write fixed motion commands.
#include <cstdint>

#include "callbacks.h"
#include "link.h"
#include "qd57.h"
#include "register_image.h"
#include "register_map.h"
#include "ui/ui.h"

namespace quillon {

int WritePending = 0;
std::uint16_t EditReg = 0;
std::uint16_t EditValue = 0;

namespace {

// The parameter page a panel handle belongs to; PAGE_MAIN when it is none of them.
PageId ParamPageOf(int panel) {
    for (int i = 0; i < 5; ++i)
        if (panel == ParamPageHandle[i]) return static_cast<PageId>(PAGE_PARAM0 + i);
    return PAGE_MAIN;
}

// Prepares the write of a committed control; false when the commit writes nothing.
bool PrepareCommit(int panel, int control, bool* is32, std::int32_t* value32) {
    const PageId page = ParamPageOf(panel);
    if (page == PAGE_MAIN) return false;
    if (const FieldPair* pair = FindFieldPair(page, control)) {
        long long f = 0, g = 0;
        GetCtrlVal(panel, pair->FieldControl, &f);
        GetCtrlVal(panel, pair->FlagControl, &g);
        *pair->Copy = MergeField(*pair->Copy, pair->Width, f, g);
        EditReg = pair->Register;
        RegImage[EditReg] = *pair->Copy;
        EditValue = *pair->Copy;
        SetCtrlAttribute(panel, pair->WordControl, ATTR_CTRL_VAL, static_cast<int>(*pair->Copy));
        return true;
    }
    if (const PageCommand* cmd = FindPageCommand(page, control, EVENT_COMMIT)) {
        EditReg = cmd->Register;
        EditValue = cmd->Value;
        return true;
    }
    const RegisterMapEntry* e = FindMapEntry(page, control);
    if (!e || e->Direction != DIR_READ_WRITE) return false;
    if (e->Conversion == CONV_PLAIN) {
        EditReg = e->Register;
        GetCtrlVal(panel, control, &RegImage[EditReg]);
        EditValue = RegImage[EditReg];
        return true;
    }
    if (e->Conversion == CONV_INT32) {
        GetCtrlVal(panel, control, value32);
        *is32 = true;
        EditReg = e->Register;
        RegImage[EditReg] = LowWord(*value32);
        RegImage[EditReg + 1] = HighWord(*value32);
        return true;
    }
    return false;  // the tables have callbacks of their own
}

int WriteOne(std::uint16_t reg, std::uint16_t value) {
    ModbusResult = LinkWriteRegister(reg, value);
    if (ModbusResult == -1) ReportModbusError();
    return ModbusResult;
}

}  // namespace

int ModBusRegRW(int panel, int control, int event, void*, int, int) {
    bool is32 = false;
    std::int32_t value32 = 0;
    switch (event) {
        case EVENT_COMMIT:
            WritePending = PrepareCommit(panel, control, &is32, &value32) ? 1 : 0;
            break;
        case EVENT_LEFT_CLICK: {
            const PageCommand* cmd = panel == ParamPageHandle[3]
                                         ? FindPageCommand(PAGE_PARAM3, control, EVENT_LEFT_CLICK)
                                         : nullptr;
            WritePending = cmd ? 1 : 0;
            if (cmd) {
                EditReg = cmd->Register;
                EditValue = cmd->Value;
            }
            break;
        }
        case EVENT_VAL_CHANGED: WritePending = 0; break;
        default: return 0;
    }

    if (LinkOpen != 1) return 0;
    RefreshSlave();
    if (WritePending != 1) return 0;
    if (is32) {
        if (WriteOne(EditReg, LowWord(value32)) == -1) return 0;  // keep the drive's high word
        WriteOne(static_cast<std::uint16_t>(EditReg + 1), HighWord(value32));
        return 0;
    }
    WriteOne(EditReg, EditValue);
    return 0;
}

}  // namespace quillon
