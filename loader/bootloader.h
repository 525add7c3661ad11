// The loader's side of the drive's serial boot-loader protocol: the Modbus handshake that
// switches the drive into its boot loader, the erase exchange and the record frames. Runs on
// the programming worker; every outcome is a line appended to the progress pop-up's log.
#pragma once

namespace orvane {

// Outcome of the erase exchange.
enum EraseOutcome {
    ERASE_DONE = 0,
    ERASE_TIMEOUT = 1,  // fewer than 2 reply bytes within 20 s
    ERASE_REFUSED = 2,  // reply byte 1 not 0
};

// A record as sent: word count (n / 2), address high, address low, type, the n data bytes.
inline constexpr int kMaxRecordFrame = 46;
extern unsigned char RecordFrame[kMaxRecordFrame];

// Opens PortNumber with the main panel's settings and writes 1 to register 92. 0 when the
// drive echoed the request, -1 otherwise. The port stays open either way once it opened.
int ConnectDrive();
void ClearReplyBuf();
// Sends the erase mask of the last check pass and waits for the drive's reply.
int EraseSectors();
// Send the records that the run's check pass accepted (CheckedRecords), one frame at a time;
// the firmware file is not read again. 0 when all records up to the end-of-file record were
// acknowledged; -1 for a short reply; -2 when the drive reported a failure.
int ProgramHexFile();
int ProgramEhexFile();

// Builds RecordFrame from the record last read (RecordBytes); returns its length.
int BuildRecordFrame();
// Appends a line to the progress pop-up's log.
void AppendLog(const char* text);

}  // namespace orvane
