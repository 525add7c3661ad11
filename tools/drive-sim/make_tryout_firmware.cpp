// make-tryout-firmware FILE RECORDS: writes an Intel HEX image of RECORDS data records of 16
// bytes each from 0x3F0000 on (at most 4096, the flash the loader's sectors cover there). The
// loader pauses after every record, so a few thousand records keep its progress bar up for
// some seconds against the simulator: a file for watching a programming run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBytesPerRecord = 16;
constexpr unsigned kMaxRecords = 0x10000 / kBytesPerRecord;

// One record line: count, address, type, data and the two's complement checksum.
std::string Record(unsigned type, unsigned address, const std::vector<unsigned char>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address,
                  type);
    std::string line = head;
    for (unsigned char b : data) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
        sum += b;
    }
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + tail + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-tryout-firmware FILE RECORDS\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long records = std::strtoul(argv[2], &end, 10);
    if (*end != '\0' || records == 0 || records > kMaxRecords) {
        std::fprintf(stderr, "make-tryout-firmware: RECORDS must be 1..%u\n", kMaxRecords);
        return 2;
    }
    std::string text = Record(0x04, 0, {0x00, 0x3F});  // upper address 0x003F
    for (unsigned r = 0; r < records; ++r) {
        const unsigned address = r * kBytesPerRecord;
        std::vector<unsigned char> data(kBytesPerRecord);
        for (unsigned i = 0; i < kBytesPerRecord; ++i)
            data[i] = static_cast<unsigned char>((address + i) * 7 + (address >> 8));
        text += Record(0x00, address, data);
    }
    text += Record(0x01, 0, {});
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
