#include "firmware.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "aes_key.h"
#include "files/filelayer.h"

SectorTable SectorRanges = SectorsOfDevice(2).ranges;
int SectorMask = 0;
std::uint32_t ExtAddr = 0x3F0000;
int RecordCount = 0;
int RecordTotal = 0;
int RecordSum = 0;
char RecordLine[100];
int RecordLength = 0;
int RecordBytes[46];
unsigned char CipherBlock[16];
unsigned char AesKeyWork[16];
std::vector<unsigned char> CheckedRecords;

namespace {

constexpr std::uint32_t kInitialExtAddr = 0x3F0000;
constexpr int kMaxHexLine = 80;       // characters of a line that a "*.hex" record may use
constexpr int kMaxEhexBlocks = 6;     // RecordLine holds 6 blocks of a record
constexpr int kMaxEhexCount = 42;     // 2 x 42 + 11 = 95 characters fit in 6 blocks
constexpr int kBlock = 16;
constexpr int kTypeData = 0x00;
constexpr int kTypeEof = 0x01;
constexpr int kTypeExtAddr = 0x04;

// Value of a digit character ('0'-'9', 'A'-'F'); -1 for every other byte.
constexpr std::array<signed char, 256> kNibble = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}();

// Value of two digit characters, the first one high: index (first << 8) | second; -1 when
// either is no digit. One look-up per byte of a record.
const std::array<std::int16_t, 65536> kDigitPair = [] {
    std::array<std::int16_t, 65536> t{};
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second) {
            const int high = kNibble[first];
            const int low = kNibble[second];
            t[first << 8 | second] = static_cast<std::int16_t>((high | low) < 0 ? -1 : high << 4 | low);
        }
    return t;
}();

int DigitPair(const unsigned char* text) { return kDigitPair[text[0] << 8 | text[1]]; }

bool IsBlankLine(const char* line, int length) {
    for (int i = 0; i < length; ++i)
        if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
}

// The bytes of the record last decoded: count, address high, address low, type, data (a type
// 04 record without data reads zeros as its upper address, not the last record's bytes). The
// check pass works on these; the record readers hand them out in RecordBytes.
unsigned char Decoded[46];

// Checks the record text of `length` (= 2 x count + 11) characters at `record` and decodes it
// into Decoded. Every character but the mark must be a digit, so a raw byte
// 0x00-0x0F in the text cannot pass for one.
bool DecodeRecord(const char* record, int length) {
    const unsigned char* text = reinterpret_cast<const unsigned char*>(record) + 1;
    const int bytes = (length - 3) / 2;  // count, address, type and data
    int bad = 0;
    unsigned sum = 0;
    for (int i = 0; i < bytes; ++i) {
        const int value = DigitPair(text + 2 * i);
        bad |= value;
        Decoded[i] = static_cast<unsigned char>(value);
        sum += static_cast<unsigned char>(value);
    }
    const int checksum = DigitPair(text + 2 * bytes);
    if ((bad | checksum) < 0) return false;
    for (int i = bytes; i < 6; ++i) Decoded[i] = 0;
    RecordLength = length;
    RecordSum = static_cast<int>((0 - sum) & 0xFF);
    return RecordSum == checksum;
}

// Hands the record last decoded out in RecordBytes.
void ExposeRecord() {
    for (int i = 0; i < Decoded[0] + 4; ++i) RecordBytes[i] = Decoded[i];
    for (int i = Decoded[0] + 4; i < 6; ++i) RecordBytes[i] = 0;
}

// Judges one "*.hex" line of n characters (its line end taken off): RECORD_OK or RECORD_BAD,
// or RECORD_END for a line to pass over (empty, or blanks only).
int JudgeHexLine(const char* line, int n) {
    if (n < 11) return IsBlankLine(line, n) ? RECORD_END : RECORD_BAD;
    // A longer line is cut at 80 characters, an even length that no record has.
    const int count = DigitPair(reinterpret_cast<const unsigned char*>(line) + 1);
    if (count < 0 || n != 2 * count + 11) return IsBlankLine(line, n) ? RECORD_END : RECORD_BAD;
    return DecodeRecord(line, n) ? RECORD_OK : RECORD_BAD;
}

// The check pass's own reading of a "*.hex" file: large blocks, with the lines taken from
// them as ReadLine(file, buffer, 80) gives them (LF or CR LF line ends, at most 80 characters
// of a line, a last line without LF included), but without a call into the file layer per
// line. A line that lies whole in a block is judged where it lies.
class HexLines {
public:
    explicit HexLines(int file) : file_(file) {}

    // The next line: RECORD_OK with `line` and `n` set, RECORD_END at the end of the file,
    // RECORD_READ_ERROR when the file cannot be read.
    int Next(const char*& line, int& n) {
        if (pos_ < len_) {
            const char* start = block_ + pos_;
            const void* lf = std::memchr(start, '\n', len_ - pos_);
            if (lf) {
                std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
                pos_ += length + 1;
                if (length > 0 && start[length - 1] == '\r') --length;
                line = start;
                n = static_cast<int>(std::min<std::size_t>(length, kMaxHexLine));
                return RECORD_OK;
            }
        }
        return NextAcrossBlocks(line, n);
    }

private:
    static constexpr std::size_t kBlockSize = 1 << 16;

    // A line that runs on into the next block (or the file's last line), gathered in
    // RecordLine.
    int NextAcrossBlocks(const char*& line, int& n) {
        std::size_t stored = 0;
        std::size_t lineLength = 0;
        char lastChar = 0;
        bool anyData = false;
        bool endedByLF = false;
        while (true) {
            if (pos_ == len_) {
                int got = CVI_ReadFile(file_, block_, static_cast<int>(kBlockSize));
                if (got < 0) return RECORD_READ_ERROR;
                pos_ = 0;
                len_ = static_cast<std::size_t>(got);
                if (got == 0) break;
            }
            anyData = true;
            const char* start = block_ + pos_;
            const std::size_t avail = len_ - pos_;
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
            const std::size_t segment = lf ? static_cast<std::size_t>(lf - start) : avail;
            const std::size_t take = std::min<std::size_t>(segment, kMaxHexLine - stored);
            std::memcpy(RecordLine + stored, start, take);
            stored += take;
            if (segment > 0) lastChar = start[segment - 1];
            lineLength += segment;
            pos_ += segment;
            if (lf) {
                ++pos_;
                endedByLF = true;
                break;
            }
        }
        if (!anyData) return RECORD_END;
        if (endedByLF && lineLength > 0 && lastChar == '\r' && lineLength <= kMaxHexLine) --stored;
        RecordLine[stored] = '\0';
        line = RecordLine;
        n = static_cast<int>(stored);
        return RECORD_OK;
    }

    int file_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    char block_[kBlockSize];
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

// Reads and deciphers the next block into CipherBlock.
int ReadBlock(int file, const unsigned char key[16]) {
    int n = CVI_ReadFile(file, reinterpret_cast<char*>(CipherBlock), kBlock);
    if (n == 0) return RECORD_END;
    if (n < 0) return RECORD_READ_ERROR;
    if (n != kBlock) return RECORD_BAD;  // the file ends inside a block
    std::memcpy(AesKeyWork, key, sizeof AesKeyWork);
    if (!DecryptBlocks(CipherBlock, 1, AesKeyWork)) return RECORD_READ_ERROR;
    return RECORD_OK;
}

// One "*.ehex" record from a source of deciphered blocks: next(block) gives the next one
// (RECORD_OK), RECORD_END at the end of the file, or another status.
template <class NextBlock>
int EhexRecordFrom(NextBlock next) {
    const unsigned char* block = nullptr;
    int status = next(block);
    if (status != RECORD_OK) return status;
    if (block[0] != ':') return RECORD_BAD;  // also what another key gives
    std::memcpy(RecordLine, block, kBlock);
    int count = DigitPair(reinterpret_cast<const unsigned char*>(RecordLine) + 1);
    if (count < 0 || count > kMaxEhexCount) return RECORD_BAD;
    int length = 2 * count + 11;
    int blocks = (length + kBlock - 1) / kBlock;
    static_assert(kMaxEhexBlocks * kBlock <= static_cast<int>(sizeof RecordLine));
    for (int i = 1; i < blocks; ++i) {
        status = next(block);
        if (status == RECORD_END) return RECORD_BAD;  // the file ends inside a record
        if (status != RECORD_OK) return status;
        std::memcpy(RecordLine + kBlock * i, block, kBlock);
    }
    return DecodeRecord(RecordLine, length) ? RECORD_OK : RECORD_BAD;
}

// The check pass's own reading of an "*.ehex" file: large runs of blocks, each run deciphered
// in one call as soon as it is read (every block still on its own), then handed out block by
// block.
class EhexBlocks {
public:
    EhexBlocks(int file, const unsigned char key[16]) : file_(file) { std::memcpy(key_, key, 16); }

    int Next(const unsigned char*& block) {
        if (pos_ == len_) {
            int got = CVI_ReadFile(file_, reinterpret_cast<char*>(blocks_), kRunSize);
            if (got < 0) return RECORD_READ_ERROR;
            if (got == 0) return RECORD_END;
            if (got % kBlock != 0) return RECORD_BAD;  // the file ends inside a block
            std::memcpy(AesKeyWork, key_, sizeof AesKeyWork);
            if (!DecryptBlocks(blocks_, got / kBlock, AesKeyWork)) return RECORD_READ_ERROR;
            pos_ = 0;
            len_ = got;
        }
        block = blocks_ + pos_;
        pos_ += kBlock;
        return RECORD_OK;
    }

private:
    static constexpr int kRunSize = 1 << 16;  // a multiple of the block size

    int file_;
    unsigned char key_[16];
    int pos_ = 0;
    int len_ = 0;
    unsigned char blocks_[kRunSize];
};

// Keeps the record last decoded at the end of CheckedRecords.
void KeepRecord() {
    CheckedRecords.insert(CheckedRecords.end(), Decoded, Decoded + Decoded[0] + 4);
}

// Bytes from the file's position to its end, or 0 when the file cannot tell (a pipe).
std::size_t BytesLeft(int file) {
    long position = SetFilePtr(file, 0, FILE_SEEK_CUR);
    if (position < 0) return 0;
    long end = SetFilePtr(file, 0, FILE_SEEK_END);
    if (SetFilePtr(file, position, FILE_SEEK_SET) != position || end < position) return 0;
    return static_cast<std::size_t>(end - position);
}

// A record of n data bytes takes at least 2n + 11 bytes of the file and is kept in n + 4: the
// kept records of a file take less than half of its size, so room for that is made at once
// and the records are never moved while the file is read.
void MakeRoomForRecords(int file) {
    ReleaseCheckedRecords();
    CheckedRecords.reserve(BytesLeft(file) / 2 + 16);
}

template <class ReadNext>
int RunCheckPass(const CheckSettings& settings, const LogSink& log, ReadNext readNext) {
    ApplyDeviceSectors(SectorRanges, settings.deviceType);
    // Each pass starts from the default upper address, so a file is judged the same whichever
    // file was checked before it.
    ExtAddr = kInitialExtAddr;
    RecordCount = 0;
    RecordTotal = 0;
    SectorMask = 0;
    CheckedRecords.clear();
    bool dataSeen = false;  // a data record before the end-of-file record
    bool endSeen = false;
    auto fail = [&log](const char* line) {
        log(line);
        ReleaseCheckedRecords();
        return 0;
    };
    while (true) {
        int status = readNext();
        if (status == RECORD_END) break;
        if (status == RECORD_READ_ERROR) return fail("File read error!");
        ++RecordCount;
        if (status != RECORD_OK) return fail("File crc error!");
        int type = Decoded[3];
        if (!endSeen) {
            KeepRecord();
            dataSeen = dataSeen || type == kTypeData;
            endSeen = type == kTypeEof;
        }
        if (type == kTypeExtAddr) {
            ExtAddr = static_cast<std::uint32_t>((Decoded[4] << 8) + Decoded[5]) << 16;
        } else if (type == kTypeData) {
            std::uint32_t address =
                ExtAddr + static_cast<std::uint32_t>((Decoded[1] << 8) + Decoded[2]);
            int sector = SectorOfAddress(SectorRanges, address);
            if (sector >= 0) SectorMask |= 1 << sector;
        }
    }
    // A file with nothing to program, or one cut off before its end, is no firmware image.
    if (!dataSeen || !endSeen) return fail("File crc error!");
    RecordTotal = RecordCount;
    if (settings.autoSector != 0) return 1;
    SectorMask = 0;
    for (int k = 0; k < 8; ++k)
        if (settings.sectorBoxes[k] == 1) SectorMask |= 1 << k;
    return 1;
}

}  // namespace

void HexCharsToNibbles(char* buffer, int length) {
    for (int i = 0; i < length; ++i) {
        char c = buffer[i];
        if (c >= '0' && c <= '9')
            buffer[i] = static_cast<char>(c - '0');
        else if (c >= 'A' && c <= 'F')
            buffer[i] = static_cast<char>(c - 'A' + 10);
    }
}

int ReadHexRecord(int file) {
    while (true) {
        int n = ReadLine(file, RecordLine, kMaxHexLine);
        if (n == -2) return RECORD_END;
        if (n < 0) return RECORD_READ_ERROR;
        int status = JudgeHexLine(RecordLine, n);
        if (status == RECORD_OK) ExposeRecord();
        if (status != RECORD_END) return status;  // else a blank line: the next one
    }
}

int ReadEhexRecord(int file, const unsigned char key[16]) {
    std::memset(RecordLine, 0, sizeof RecordLine);
    int status = EhexRecordFrom([file, key](const unsigned char*& block) {
        int read = ReadBlock(file, key);
        block = CipherBlock;
        return read;
    });
    if (status == RECORD_OK) ExposeRecord();
    return status;
}

int CheckHexPass(int file, const CheckSettings& settings, const LogSink& log) {
    MakeRoomForRecords(file);
    auto lines = std::make_unique<HexLines>(file);
    return RunCheckPass(settings, log, [&lines] {
        const char* line = nullptr;
        int n = 0;
        while (true) {
            int status = lines->Next(line, n);
            if (status != RECORD_OK) return status;
            status = JudgeHexLine(line, n);
            if (status != RECORD_END) return status;  // else a blank line: the next one
        }
    });
}

int CheckEhexPass(int file, const CheckSettings& settings, const LogSink& log) {
    std::string why;
    if (!LoadAesKey(AesKey, &why)) {
        std::string line = std::string("No valid AES key is set (ORVANE_AES_KEY or ") +
                           kAesKeyFileName + "): " + why;
        log(line.c_str());
        return 0;
    }
    MakeRoomForRecords(file);
    auto blocks = std::make_unique<EhexBlocks>(file, AesKey);
    return RunCheckPass(settings, log, [&blocks] {
        return EhexRecordFrom([&blocks](const unsigned char*& block) { return blocks->Next(block); });
    });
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
