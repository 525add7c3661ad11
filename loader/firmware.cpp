#include "firmware.h"

#include <openssl/evp.h>

#include <cstring>

#include "aes_key.h"
#include "filelayer.h"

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

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int Nibble(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

bool IsBlankLine(const char* line, int length) {
    for (int i = 0; i < length; ++i)
        if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
}

// Count of the record text in RecordLine (characters 1 and 2), or -1 when they are not digits.
int CountField() {
    if (!IsHexDigit(RecordLine[1]) || !IsHexDigit(RecordLine[2])) return -1;
    return 16 * Nibble(RecordLine[1]) + Nibble(RecordLine[2]);
}

// Checks the record text of `length` (= 2 x count + 11) characters in RecordLine and decodes
// it into RecordBytes. Digits are checked before the conversion, so a raw byte 0x00-0x0F in
// the text cannot pass for a digit.
bool DecodeRecord(int length) {
    for (int i = 1; i < length; ++i)
        if (!IsHexDigit(RecordLine[i])) return false;
    HexCharsToNibbles(RecordLine, length);
    std::memset(RecordBytes, 0, sizeof RecordBytes);
    RecordLength = length;
    int sum = 0;
    for (int i = 0; i < (length - 3) / 2; ++i) {
        RecordBytes[i] = 16 * RecordLine[1 + 2 * i] + RecordLine[2 + 2 * i];
        sum += RecordBytes[i];
    }
    RecordSum = (0 - sum) & 0xFF;
    return RecordSum == 16 * RecordLine[length - 2] + RecordLine[length - 1];
}

// AES-128 decryption of one block in place with the working copy of the key. The context is
// kept per thread; its key schedule is made again only when the key differs from the last one.
bool DecryptBlock(unsigned char block[kBlock], const unsigned char key[16]) {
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
    unsigned char out[2 * kBlock];
    int outLength = 0;
    if (EVP_DecryptUpdate(c.ctx, out, &outLength, block, kBlock) != 1 || outLength != kBlock)
        return false;
    std::memcpy(block, out, kBlock);
    return true;
}

// Reads and deciphers the next block into CipherBlock.
int ReadBlock(int file, const unsigned char key[16]) {
    int n = CVI_ReadFile(file, reinterpret_cast<char*>(CipherBlock), kBlock);
    if (n == 0) return RECORD_END;
    if (n < 0) return RECORD_READ_ERROR;
    if (n != kBlock) return RECORD_BAD;  // the file ends inside a block
    std::memcpy(AesKeyWork, key, sizeof AesKeyWork);
    if (!DecryptBlock(CipherBlock, AesKeyWork)) return RECORD_READ_ERROR;
    return RECORD_OK;
}

// Keeps the record last read (RecordBytes) at the end of CheckedRecords.
void KeepRecord() {
    const int n = RecordBytes[0];
    for (int i = 0; i < n + 4; ++i) CheckedRecords.push_back(static_cast<unsigned char>(RecordBytes[i]));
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
        CheckedRecords.clear();
        return 0;
    };
    while (true) {
        int status = readNext();
        if (status == RECORD_END) break;
        if (status == RECORD_READ_ERROR) return fail("File read error!");
        ++RecordCount;
        if (status != RECORD_OK) return fail("File crc error!");
        int type = RecordBytes[3];
        if (!endSeen) {
            KeepRecord();
            dataSeen = dataSeen || type == kTypeData;
            endSeen = type == kTypeEof;
        }
        if (type == kTypeExtAddr) {
            ExtAddr = static_cast<std::uint32_t>((RecordBytes[4] << 8) + RecordBytes[5]) << 16;
        } else if (type == kTypeData) {
            std::uint32_t address =
                ExtAddr + static_cast<std::uint32_t>((RecordBytes[1] << 8) + RecordBytes[2]);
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
        std::memset(RecordLine, 0, sizeof RecordLine);
        int n = ReadLine(file, RecordLine, kMaxHexLine);
        if (n == -2) return RECORD_END;
        if (n < 0) return RECORD_READ_ERROR;
        if (IsBlankLine(RecordLine, n)) continue;
        if (n < 11) return RECORD_BAD;
        // A longer line is cut at 80 characters, an even length that no record has.
        int count = CountField();
        if (count < 0 || n != 2 * count + 11) return RECORD_BAD;
        return DecodeRecord(n) ? RECORD_OK : RECORD_BAD;
    }
}

int ReadEhexRecord(int file, const unsigned char key[16]) {
    std::memset(RecordLine, 0, sizeof RecordLine);
    int status = ReadBlock(file, key);
    if (status != RECORD_OK) return status;
    if (CipherBlock[0] != ':') return RECORD_BAD;  // also what another key gives
    std::memcpy(RecordLine, CipherBlock, kBlock);
    int count = CountField();
    if (count < 0 || count > kMaxEhexCount) return RECORD_BAD;
    int length = 2 * count + 11;
    int blocks = (length + kBlock - 1) / kBlock;
    static_assert(kMaxEhexBlocks * kBlock <= static_cast<int>(sizeof RecordLine));
    for (int i = 1; i < blocks; ++i) {
        status = ReadBlock(file, key);
        if (status == RECORD_END) return RECORD_BAD;  // the file ends inside a record
        if (status != RECORD_OK) return status;
        std::memcpy(RecordLine + kBlock * i, CipherBlock, kBlock);
    }
    return DecodeRecord(length) ? RECORD_OK : RECORD_BAD;
}

int CheckHexPass(int file, const CheckSettings& settings, const LogSink& log) {
    return RunCheckPass(settings, log, [file] { return ReadHexRecord(file); });
}

int CheckEhexPass(int file, const CheckSettings& settings, const LogSink& log) {
    std::string why;
    if (!LoadAesKey(AesKey, &why)) {
        std::string line = std::string("No valid AES key is set (ORVANE_AES_KEY or ") +
                           kAesKeyFileName + "): " + why;
        log(line.c_str());
        return 0;
    }
    return RunCheckPass(settings, log, [file] { return ReadEhexRecord(file, AesKey); });
}

std::size_t LoadCheckedRecord(std::size_t offset) {
    const int n = CheckedRecords[offset];
    for (int i = 0; i < n + 4; ++i) RecordBytes[i] = CheckedRecords[offset + i];
    return offset + n + 4;
}
