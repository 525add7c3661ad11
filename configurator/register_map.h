// The page map: which page control shows or edits which register of the image, and how.
// Everything here is data; page_edits.cpp and page_refresh.cpp walk it.
#pragma once

#include <cstdint>
#include <span>

namespace quillon {

enum PageId {
    PAGE_MAIN,
    PAGE_PARAM0,
    PAGE_PARAM1,
    PAGE_PARAM2,
    PAGE_PARAM3,
    PAGE_PARAM4,
    PAGE_STATUS0,
    PAGE_STATUS1,
};

enum RegConversion {
    CONV_PLAIN,      // control = entry
    CONV_BIT,        // indicator = entry AND BitMask (the bit's own weight)
    CONV_FIELD_5_1,  // low 5 bits and bit 5, merged through a field copy
    CONV_FIELD_4_1,  // low 4 bits and bit 4
    CONV_INT32,      // signed 32-bit of Register (low) and Register + 1 (high)
    CONV_DIV1000,    // double = entry / 1000.0
    CONV_DIV100,     // double = entry / 100.0
    CONV_METER,      // signed 32-bit of 8/9 with a range picked by magnitude
    CONV_COMMAND,    // a fixed value is written (PageCommand)
    CONV_TABLE16,    // column 3, rows 1..16 = entries Register + r - 1
    CONV_TABLE32,    // column 3, rows 1..16 = 32-bit values from Register + 2(r - 1)
};

enum RegDirection { DIR_READ_WRITE, DIR_READ, DIR_WRITE };

struct RegisterMapEntry {
    PageId Page;
    int ControlId;
    std::uint16_t Register;
    RegConversion Conversion;
    RegDirection Direction;
    std::uint16_t BitMask;
};

// A register of P0 shown as a bit field, the flag bit just above it and the whole word.
struct FieldPair {
    std::uint16_t Register;
    int FieldControl;
    int FlagControl;
    int WordControl;
    int Width;            // 5 or 4 bits of field; the flag is bit Width
    std::uint16_t* Copy;  // FieldReg<Register>
};

// A P3 button that writes a fixed value to a command register.
struct PageCommand {
    PageId Page;
    int ControlId;
    int Event;  // EVENT_LEFT_CLICK or EVENT_COMMIT
    std::uint16_t Register;
    std::uint16_t Value;
};

// Field copies: the bits of each field register as last refreshed or edited.
extern std::uint16_t FieldReg60, FieldReg61, FieldReg62, FieldReg63, FieldReg64, FieldReg65,
    FieldReg66, FieldReg67, FieldReg102, FieldReg103;

std::span<const RegisterMapEntry> RegisterMap();
std::span<const FieldPair> FieldPairs();
std::span<const PageCommand> PageCommands();

// Lookups by (page, control); nullptr when the control has no such row.
const RegisterMapEntry* FindMapEntry(PageId page, int control);
const FieldPair* FindFieldPair(PageId page, int control);
const PageCommand* FindPageCommand(PageId page, int control, int event);

// The panel handle of a page (from the handles the main module fetched at start-up).
int PageHandle(PageId page);

// Signed 32-bit value of two image words, low first, and its split back into words.
std::int32_t JoinInt32(std::uint16_t low, std::uint16_t high);
std::uint16_t LowWord(std::int32_t v);
std::uint16_t HighWord(std::int32_t v);

// The copy after an edit of a field pair: field f (low `width` bits) and flag g (lowest bit)
// replace bits 0..width of the copy; every other bit is kept.
std::uint16_t MergeField(std::uint16_t copy, int width, long long f, long long g);

}  // namespace quillon
