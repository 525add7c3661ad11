// Firmware files: Intel HEX text ("*.hex", one record per line) and the same records
// enciphered block by block with AES-128 ("*.ehex"): the check pass, with one reader per form,
// validates a whole file, works out the flash sectors to erase and keeps the accepted records,
// which the programming pass sends without reading the file again.
//
// Record text: ':' count(2) address(4) type(2) data(2 x count) checksum(2), upper-case
// hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sectors.h"

namespace orvane {

// Most that a device type takes from a firmware file. A device of C bytes of flash takes at
// most C data bytes in at most C records; its file, read to its end, at most 16 bytes for each
// of them (a one-byte record is a line of 15 characters or one block) and 64 KiB more. Memory
// of the check pass stays within these, whatever the file's size.
struct FirmwareRoom {
    std::size_t dataBytes;
    std::size_t records;
    unsigned long long fileBytes;
};
FirmwareRoom RoomOfDevice(int deviceType);
// Whether an open firmware file, from its position on, is no larger than deviceType takes. A
// file that cannot tell its size passes; the check pass bounds what it reads all the same.
bool FirmwareFileFits(int file, int deviceType);

// What the check pass takes from the main panel.
struct CheckSettings {
    int deviceType = 2;       // sector geometry, see sectors.h
    int autoSector = 1;       // non-zero: sectors from the data records' addresses
    int sectorBoxes[8] = {};  // manual choice, A to H; a box set to exactly 1 selects its sector
};
using LogSink = std::function<void(const char*)>;

// Check passes over an open file from its current position to its end, one reader per form:
// "*.hex" lines (LF or CR LF, at most 80 characters; lines of fewer than 11 characters that
// hold only blanks are passed over), "*.ehex" records from whole 16-byte blocks. They return 1
// when every record is good and the file holds a data record with data and, after it, an
// end-of-file record; they then set RecordTotal, SectorMask and CheckedRecords. They return 0
// at the first bad record, for a file without data or without its end ("File crc error!" for
// these), for a file or records larger than the device takes ("File too large ..."), or on a
// read error ("File read error!"); CheckedRecords is then empty.
int CheckHexPass(int file, const CheckSettings& settings, const LogSink& log);
// Loads the key setting into AesKey first; without a valid key it logs why and returns 0.
int CheckEhexPass(int file, const CheckSettings& settings, const LogSink& log);

// The check passes of a run: read the main panel (LoaderPanelHandle), the open FirmwareFile,
// and append to the progress pop-up's log (ProgressPopupHandle). Built with the UI layer.
int CheckHexFile();
int CheckEhexFile();

// State of the last pass or read.
extern SectorTable SectorRanges;  // sectors of the last pass's device type (type 2 at start)
extern int SectorMask;            // erase mask of the last check pass, bit k = sector k
extern std::uint32_t ExtAddr;     // upper address (upper 16 bits << 16) of the data records
extern int RecordCount;           // records read so far by the check pass
extern int RecordTotal;           // records of the whole file after a good check pass
extern int RecordSum;             // checksum of the last record
extern char RecordLine[100];      // a record's text gathered across reads of the file
extern int RecordLength;          // the last record's length in characters (2 x count + 11)
// The bytes of the record last given by LoadCheckedRecord: [0] count, [1] address high,
// [2] address low, [3] type, [4...] data.
extern int RecordBytes[46];

// The records that the last good check pass accepted, in file order, up to and including the
// first end-of-file record, each as count n, address high, address low, type and the n data
// bytes (n + 4 bytes). The programming pass sends these and never reads the file again, so a
// file changed after its check cannot reach the drive. Records after the end-of-file record
// are checked but not kept: they are never sent.
extern std::vector<unsigned char> CheckedRecords;
// Gives the memory of CheckedRecords back once a run is done with them.
void ReleaseCheckedRecords();
// Puts the checked record that starts at `offset` of CheckedRecords into RecordBytes and
// returns the offset of the next one.
std::size_t LoadCheckedRecord(std::size_t offset);
extern unsigned char AesKeyWork[16];  // the key handed to the block decryption

}  // namespace orvane
