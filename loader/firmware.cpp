#include "firmware.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "aes_key.h"
#include "files/filelayer.h"

namespace orvane {

SectorTable SectorRanges = SectorsOfDevice(2).ranges;
int SectorMask = 0;
std::uint32_t ExtAddr = 0x3F0000;
int RecordCount = 0;
int RecordTotal = 0;
int RecordSum = 0;
char RecordLine[100];
int RecordLength = 0;
int RecordBytes[46];
unsigned char AesKeyWork[16];
std::vector<unsigned char> CheckedRecords;

namespace {

constexpr std::uint32_t kInitialExtAddr = 0x3F0000;
constexpr int kMaxHexLine = 80;    // characters of a line that a "*.hex" record may use
constexpr int kMaxEhexBlocks = 6;  // RecordLine holds 6 blocks of a record
constexpr int kMaxEhexCount = 42;  // 2 x 42 + 11 = 95 characters fit in 6 blocks
constexpr int kBlock = 16;
constexpr int kTypeData = 0x00;
constexpr int kTypeEof = 0x01;
constexpr int kTypeExtAddr = 0x04;
// Past a device's own room, the bytes of the file beyond its records (blank lines, records
// after the end).
constexpr unsigned long long kFileSlack = 64 * 1024;
constexpr unsigned long long kFileBytesPerRecord = 16;

// Result of the readers.
enum RecordStatus {
    RECORD_OK = 0,          // a record is decoded in Decoded
    RECORD_END = 1,         // the end of the file, no further record
    RECORD_BAD = 2,         // a malformed record or a checksum that does not match
    RECORD_READ_ERROR = 3,  // the file could not be read
    RECORD_TOO_LARGE = 4,   // more of the file than the device takes
};

// Value of a digit character ('0'-'9', 'A'-'F'); -1 for every other byte.
constexpr std::array<signed char, 256> kNibble = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}();

// Value of two digit characters, the first one high; negative when either is no digit.
inline int DigitPair(const unsigned char* text) { return kNibble[text[0]] * 16 | kNibble[text[1]]; }

// The two characters at `text` as one 16-bit number, as the machine loads them.
inline unsigned TwoChars(const unsigned char* text) {
    std::uint16_t pair;
    std::memcpy(&pair, text, sizeof pair);
    return pair;
}
constexpr unsigned TwoCharsOf(unsigned first, unsigned second) {
    return std::endian::native == std::endian::little ? first | second << 8 : first << 8 | second;
}

// DigitPair by one look-up of both characters at once: the decoding of the records, where the
// check pass spends most of its time, then takes half the work. Of the table's 128 KiB only the
// 256 entries of digit pairs, in a few dozen cache lines, are ever read for a good file.
constexpr std::array<std::int16_t, 65536> kPairValue = [] {
    std::array<std::int16_t, 65536> t{};
    t.fill(-1);
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second)
            if (kNibble[first] >= 0 && kNibble[second] >= 0)
                t[TwoCharsOf(first, second)] =
                    static_cast<std::int16_t>(kNibble[first] * 16 + kNibble[second]);
    return t;
}();

bool IsBlankLine(const char* line, int length) {
    for (int i = 0; i < length; ++i)
        if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
}

// The bytes of the record last decoded: count, address high, address low, type, data (a type
// 04 record without data reads zeros as its upper address, not the last record's bytes). The
// check pass works on these and keeps them in CheckedRecords. The longest record's bytes
// (count, address, type, 42 data bytes, checksum) and one more, for the zero after it.
unsigned char Decoded[kMaxEhexCount + 5 + 1];

// Checks the record text of `length` (= 2 x count + 11) characters at `record` and decodes it
// into Decoded. Every character but the mark must be a digit, so a raw byte
// 0x00-0x0F in the text cannot pass for one.
bool DecodeRecord(const char* record, int length) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(record) + 1;
    const int bytes = (length - 3) / 2;  // count, address, type and data
    unsigned sum = 0;
    int bad = 0;                        // negative once any pair is no digits
    for (int i = 0; i <= bytes; ++i) {  // the checksum too: all of them add up to 0
        const int value = kPairValue[TwoChars(text + 2 * i)];
        bad |= value;
        Decoded[i] = static_cast<unsigned char>(value);
        sum += static_cast<unsigned>(value);
    }
    if (bad < 0) return false;
    const unsigned checksum = Decoded[bytes];
    // A type 04 record with fewer than two data bytes reads zeros, neither its checksum nor
    // the last record's bytes. Past these, Decoded holds what is left of earlier records.
    Decoded[bytes] = 0;
    Decoded[bytes + 1] = 0;
    RecordLength = length;
    RecordSum = static_cast<int>((0 - (sum - checksum)) & 0xFF);
    return (sum & 0xFF) == 0;
}

// Judges one "*.hex" line (its line end taken off): RECORD_OK or RECORD_BAD, or RECORD_END for
// a line to pass over (fewer than 11 characters, blanks only). A line too long for a record is
// bad whatever it holds, so nothing of a record written after blanks is lost.
int JudgeHexLine(const LineSpan& line) {
    const char* text = line.text;
    if (line.length > kMaxHexLine) return RECORD_BAD;
    const int n = static_cast<int>(line.length);
    if (n < 11) return IsBlankLine(text, n) ? RECORD_END : RECORD_BAD;
    if (text[0] != ':') return RECORD_BAD;
    const int count = DigitPair(reinterpret_cast<const unsigned char*>(text) + 1);
    if (count < 0 || n != 2 * count + 11) return RECORD_BAD;
    return DecodeRecord(text, n) ? RECORD_OK : RECORD_BAD;
}

// Reads of the firmware file for the check pass: large runs, never more than `bound` bytes in
// all.
class BoundedSource {
  public:
    BoundedSource(int file, unsigned long long bound) : file_(file), bound_(bound) {}
    // Bytes read into `into`, 0 at the end of the file, -1 on an error or past the bound.
    long long Read(char* into, std::size_t capacity) {
        int got = CVI_ReadFile(file_, into, static_cast<int>(capacity));
        if (got < 0) {
            status_ = RECORD_READ_ERROR;
            return -1;
        }
        read_ += static_cast<unsigned long long>(got);
        if (read_ > bound_) {
            status_ = RECORD_TOO_LARGE;
            return -1;
        }
        return got;
    }
    // Why the last read failed.
    int status() const { return status_; }

  private:
    int file_;
    unsigned long long bound_;
    unsigned long long read_ = 0;
    int status_ = RECORD_OK;
};

// The "*.hex" reader: lines by the file layer's line rules, taken from large reads of the
// file.
class HexLines {
  public:
    HexLines(int file, unsigned long long bound) : source_(file, bound) {}

    int Next() {
        LineSpan line;
        while (true) {
            int r = lines_.Next([this](char* into, std::size_t n) { return source_.Read(into, n); },
                                RecordLine, kMaxHexLine, line);
            if (r < 0) return source_.status();
            if (r == 0) return RECORD_END;
            int status = JudgeHexLine(line);
            if (status != RECORD_END) return status;  // else a blank line: the next one
        }
    }

  private:
    static constexpr std::size_t kRunSize = 1 << 16;
    BoundedSource source_;
    LineBuffer lines_{kRunSize};
};

// AES-128 decryption of `count` blocks in place, each on its own (electronic codebook), under
// `key`. The context is kept per thread; its key schedule is made again only when the key
// differs from the last one.
bool DecryptBlocks(unsigned char* blocks, int count, const unsigned char key[16]) {
    struct Context {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        bool cipherSet = false;
        bool keyed = false;
        unsigned char key[16] = {};
        ~Context() { EVP_CIPHER_CTX_free(ctx); }
    };
    thread_local Context c;
    if (!c.ctx) return false;
    if (!c.cipherSet) {
        if (EVP_DecryptInit_ex(c.ctx, EVP_aes_128_ecb(), nullptr, nullptr, nullptr) != 1)
            return false;
        c.cipherSet = true;
    }
    if (!c.keyed || std::memcmp(c.key, key, sizeof c.key) != 0) {
        c.keyed = false;
        if (EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key, nullptr) != 1) return false;
        EVP_CIPHER_CTX_set_padding(c.ctx, 0);
        std::memcpy(c.key, key, sizeof c.key);
        c.keyed = true;
    }
    int outLength = 0;
    return EVP_DecryptUpdate(c.ctx, blocks, &outLength, blocks, count * kBlock) == 1 &&
           outLength == count * kBlock;
}

// The "*.ehex" reader's blocks: large runs of blocks, each run deciphered in one call as soon
// as it is read (every block still on its own), then handed out block by block.
class EhexBlocks {
  public:
    EhexBlocks(int file, const unsigned char key[16], unsigned long long bound)
        : source_(file, bound) {
        std::memcpy(key_, key, 16);
    }

    int Next(const unsigned char*& block) {
        if (pos_ == len_) {
            long long got = source_.Read(reinterpret_cast<char*>(blocks_), kRunSize);
            if (got < 0) return source_.status();
            if (got == 0) return RECORD_END;
            if (got % kBlock != 0) return RECORD_BAD;  // the file ends inside a block
            std::memcpy(AesKeyWork, key_, sizeof AesKeyWork);
            if (!DecryptBlocks(blocks_, static_cast<int>(got / kBlock), AesKeyWork))
                return RECORD_READ_ERROR;
            pos_ = 0;
            len_ = static_cast<int>(got);
        }
        block = blocks_ + pos_;
        pos_ += kBlock;
        return RECORD_OK;
    }

    // The next record: from a block boundary, over ceil((2n + 11) / 16) blocks. A record that
    // lies whole in the deciphered run is judged where it lies.
    int NextRecord() {
        const unsigned char* block = nullptr;
        int status = Next(block);
        if (status != RECORD_OK) return status;
        if (block[0] != ':') return RECORD_BAD;  // also what another key gives
        const int count = DigitPair(block + 1);
        if (count < 0 || count > kMaxEhexCount) return RECORD_BAD;
        const int length = 2 * count + 11;
        const int blocks = (length + kBlock - 1) / kBlock;
        if (pos_ + (blocks - 1) * kBlock <= len_) {
            pos_ += (blocks - 1) * kBlock;
            return DecodeRecord(reinterpret_cast<const char*>(block), length) ? RECORD_OK
                                                                              : RECORD_BAD;
        }
        static_assert(kMaxEhexBlocks * kBlock <= static_cast<int>(sizeof RecordLine));
        std::memcpy(RecordLine, block, kBlock);
        for (int i = 1; i < blocks; ++i) {
            status = Next(block);
            if (status == RECORD_END) return RECORD_BAD;  // the file ends inside a record
            if (status != RECORD_OK) return status;
            std::memcpy(RecordLine + kBlock * i, block, kBlock);
        }
        return DecodeRecord(RecordLine, length) ? RECORD_OK : RECORD_BAD;
    }

  private:
    static constexpr int kRunSize = 1 << 16;  // a multiple of the block size

    BoundedSource source_;
    unsigned char key_[16];
    int pos_ = 0;
    int len_ = 0;
    unsigned char blocks_[kRunSize];
};

// Keeps the record last decoded at the end of CheckedRecords.
// Records go to CheckedRecords in batches: one insert per few hundred records.
class RecordKeeper {
  public:
    void Keep() {
        // The whole of Decoded is copied (a fixed size is a few moves); only the record's
        // n + 4 bytes count.
        if (used_ + sizeof Decoded > sizeof batch_) Flush();
        std::memcpy(batch_ + used_, Decoded, sizeof Decoded);
        used_ += Decoded[0] + 4u;
    }
    void Flush() {
        CheckedRecords.insert(CheckedRecords.end(), batch_, batch_ + used_);
        used_ = 0;
    }

  private:
    unsigned char batch_[8192];
    std::size_t used_ = 0;
};

// Bytes from the file's position to its end, or -1 when the file cannot tell (a pipe).
long long BytesLeft(int file) {
    long position = SetFilePtr(file, 0, FILE_SEEK_CUR);
    if (position < 0) return -1;
    long end = SetFilePtr(file, 0, FILE_SEEK_END);
    if (SetFilePtr(file, position, FILE_SEEK_SET) != position || end < position) return -1;
    return end - position;
}

// The kept records never take more than the device's room: that is made at once, so the
// records are not moved while the file is read. Only the pages that the records fill are
// touched, so a small file's pass holds no more memory than its records. The file's size is
// not asked for: on this file layer that is a seek to the end and back, with reads.
void MakeRoomForRecords(const FirmwareRoom& room) {
    CheckedRecords.clear();  // the room of an earlier pass is kept: no new pages to touch
    CheckedRecords.reserve(room.dataBytes + 4 * room.records);
}

std::string TooLargeText(int deviceType, const FirmwareRoom& room) {
    char text[120];
    std::snprintf(text, sizeof text, "File too large for device type %d (at most %zu data bytes)!",
                  deviceType, room.dataBytes);
    return text;
}

template <class ReadNext>
int RunCheckPass(const CheckSettings& settings, const FirmwareRoom& room, const LogSink& log,
                 ReadNext readNext) {
    ApplyDeviceSectors(SectorRanges, settings.deviceType);
    // Each pass starts from the default upper address, so a file is judged the same whichever
    // file was checked before it.
    ExtAddr = kInitialExtAddr;
    RecordCount = 0;
    RecordTotal = 0;
    SectorMask = 0;
    CheckedRecords.clear();
    bool dataSeen = false;  // a data record with data before the end-of-file record
    bool endSeen = false;
    RecordKeeper keeper;
    std::size_t keptRecords = 0;
    std::size_t keptData = 0;
    // Nothing of a refused file is kept; its room is let go with the run's file.
    auto fail = [&log](const char* line) {
        log(line);
        CheckedRecords.clear();
        return 0;
    };
    auto tooLarge = [&] { return fail(TooLargeText(settings.deviceType, room).c_str()); };
    while (true) {
        int status = readNext();
        if (status == RECORD_END) break;
        if (status == RECORD_READ_ERROR) return fail("File read error!");
        if (status == RECORD_TOO_LARGE) return tooLarge();
        ++RecordCount;
        if (status != RECORD_OK) return fail("File crc error!");
        const int type = Decoded[3];
        const int count = Decoded[0];
        if (!endSeen) {
            if (type == kTypeData) keptData += static_cast<std::size_t>(count);
            if (++keptRecords > room.records || keptData > room.dataBytes) return tooLarge();
            keeper.Keep();
            dataSeen = dataSeen || (type == kTypeData && count > 0);
            endSeen = type == kTypeEof;
        }
        if (type == kTypeExtAddr) {
            ExtAddr = static_cast<std::uint32_t>((Decoded[4] << 8) + Decoded[5]) << 16;
        } else if (type == kTypeData && count > 0) {  // a record without data writes nothing
            std::uint32_t address =
                ExtAddr + static_cast<std::uint32_t>((Decoded[1] << 8) + Decoded[2]);
            int sector = SectorOfAddress(SectorRanges, address);
            if (sector >= 0) SectorMask |= 1 << sector;
        }
    }
    // A file with nothing to program, or one cut off before its end, is no firmware image.
    if (!dataSeen || !endSeen) return fail("File crc error!");
    keeper.Flush();
    RecordTotal = RecordCount;
    if (settings.autoSector != 0) return 1;
    SectorMask = 0;
    for (int k = 0; k < 8; ++k)
        if (settings.sectorBoxes[k] == 1) SectorMask |= 1 << k;
    return 1;
}

}  // namespace

FirmwareRoom RoomOfDevice(int deviceType) {
    const std::size_t flash = FlashBytes(deviceType);
    return {flash, flash, kFileBytesPerRecord * flash + kFileSlack};
}

bool FirmwareFileFits(int file, int deviceType) {
    const long long left = BytesLeft(file);
    return left < 0 || static_cast<unsigned long long>(left) <= RoomOfDevice(deviceType).fileBytes;
}

int CheckHexPass(int file, const CheckSettings& settings, const LogSink& log) {
    const FirmwareRoom room = RoomOfDevice(settings.deviceType);
    MakeRoomForRecords(room);
    auto lines = std::make_unique<HexLines>(file, room.fileBytes);
    return RunCheckPass(settings, room, log, [&lines] { return lines->Next(); });
}

int CheckEhexPass(int file, const CheckSettings& settings, const LogSink& log) {
    std::string why;
    if (!LoadAesKey(AesKey, &why)) {
        std::string line = std::string("No valid AES key is set (ORVANE_AES_KEY or ") +
                           kAesKeyFileName + "): " + why;
        log(line.c_str());
        return 0;
    }
    const FirmwareRoom room = RoomOfDevice(settings.deviceType);
    MakeRoomForRecords(room);
    auto blocks = std::make_unique<EhexBlocks>(file, AesKey, room.fileBytes);
    return RunCheckPass(settings, room, log, [&blocks] { return blocks->NextRecord(); });
}

std::size_t LoadCheckedRecord(std::size_t offset) {
    const int n = CheckedRecords[offset];
    for (int i = 0; i < n + 4; ++i) RecordBytes[i] = CheckedRecords[offset + i];
    return offset + n + 4;
}

void ReleaseCheckedRecords() {
    CheckedRecords.clear();
    CheckedRecords.shrink_to_fit();
}

}  // namespace orvane
