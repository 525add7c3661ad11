// The whole of what a programming run sends, against a reading of the firmware file made here
// from the file's own bytes: every frame in file order up to the end-of-file record (data of up
// to 42 bytes, upper and segment address records, start addresses), and the erase mask that
// the device type's sector table or the sector boxes give.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <optional>

#include "loader_fixture.h"

namespace loader_e2e {
namespace {

using Lines = std::vector<std::string>;

const char* const kSuccess = "更新成功！请掉电后再重新上电！";
const char* const kKeyHex = "2B7E151628AED2A6ABF7158809CF4F3C";
constexpr std::uint8_t kKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                   0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

// ---- reading a firmware file ----------------------------------------------------------------

struct Parsed {
    int type;
    unsigned address;
    std::vector<std::uint8_t> data;
};

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error(std::string("not a digit: ") + c);
}

// One record's text ":CCAAAATT<data>SS", its checksum verified.
Parsed ParseRecord(const std::string& text) {
    if (text.empty() || text[0] != ':') throw std::runtime_error("no record mark: " + text);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(Digit(text[i]) * 16 + Digit(text[i + 1])));
    if (bytes.size() < 5 || bytes.size() != bytes[0] + 5u)
        throw std::runtime_error("bad length: " + text);
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    if (sum % 256 != 0) throw std::runtime_error("bad checksum: " + text);
    return {bytes[3], static_cast<unsigned>(bytes[1] << 8 | bytes[2]),
            std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end() - 1)};
}

std::vector<Parsed> ReadHexText(const std::string& file) {
    std::vector<Parsed> records;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) records.push_back(ParseRecord(line));
        start = end + 1;
    }
    return records;
}

std::vector<Parsed> ReadEhex(const std::string& file) {
    if (file.size() % 16 != 0) throw std::runtime_error("not whole blocks");
    std::string plain(file.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                      reinterpret_cast<const unsigned char*>(file.data()),
                      static_cast<int>(file.size()));
    EVP_CIPHER_CTX_free(ctx);
    std::vector<Parsed> records;
    for (std::size_t at = 0; at < plain.size();) {
        const int count = Digit(plain.at(at + 1)) * 16 + Digit(plain.at(at + 2));
        const std::size_t length = 2 * count + 11;
        records.push_back(ParseRecord(plain.substr(at, length)));
        at += (length + 15) / 16 * 16;  // each record starts a block; filler after it
    }
    return records;
}

// ---- what the drive should receive ------------------------------------------------------------

struct Range {
    unsigned low, high;  // high excluded
};
using Table = std::array<Range, 8>;

// Sectors A to H per device type, as the drive's flash has them. Types 0 and 1 name A to D
// only; in a program's first run E to H are those of type 2.
const Table kType2 = {{{0x3F6000, 0x3F8000},
                       {0x3F4000, 0x3F6000},
                       {0x3F2000, 0x3F4000},
                       {0x3F0000, 0x3F2000},
                       {0x3EE000, 0x3F0000},
                       {0x3EC000, 0x3EE000},
                       {0x3EA000, 0x3EC000},
                       {0x3E8000, 0x3EA000}}};
const Table kTables[6] = {
    kType2,
    {{{0x3F7000, 0x3F8000},
      {0x3F6000, 0x3F7000},
      {0x3F5000, 0x3F6000},
      {0x3F4000, 0x3F5000},
      {0x3EE000, 0x3F0000},
      {0x3EC000, 0x3EE000},
      {0x3EA000, 0x3EC000},
      {0x3E8000, 0x3EA000}}},
    kType2,
    {{{0x3F7000, 0x3F8000},
      {0x3F6000, 0x3F7000},
      {0x3F5000, 0x3F6000},
      {0x3F4000, 0x3F5000},
      {0x3F3000, 0x3F4000},
      {0x3F2000, 0x3F3000},
      {0x3F1000, 0x3F2000},
      {0x3F0000, 0x3F1000}}},
    {{{0x3F4000, 0x3F8000},
      {0x3F0000, 0x3F4000},
      {0x3EC000, 0x3F0000},
      {0x3E8000, 0x3EC000},
      {0x3E4000, 0x3E8000},
      {0x3E0000, 0x3E4000},
      {0x3DC000, 0x3E0000},
      {0x3D8000, 0x3DC000}}},
    kType2,
};

// The sector boxes' control ids and the mask bit each stands for.
struct Box {
    int control;
    int bit;
};
constexpr Box kBoxes[8] = {{22, 0x01}, {21, 0x02}, {20, 0x04}, {19, 0x08},
                           {18, 0x10}, {17, 0x20}, {16, 0x40}, {15, 0x80}};

// The mask the data records' start addresses give: every record of the file counts, those
// after the end-of-file record too.
int MaskOf(const std::vector<Parsed>& records, const Table& table) {
    unsigned upper = 0x3F0000;  // a program's first run
    int mask = 0;
    for (const Parsed& r : records) {
        if (r.type == 0x04) upper = (r.data.at(0) << 8 | r.data.at(1)) << 16;
        if (r.type != 0x00) continue;
        const unsigned address = upper + r.address;
        for (int k = 0; k < 8; ++k) {
            if (table[k].low <= address && address < table[k].high) {
                mask |= 1 << k;
                break;
            }
        }
    }
    return mask;
}

// The simulator's record lines for the frames sent: file order, up to the end of file.
Lines FramesOf(const std::vector<Parsed>& records) {
    Lines lines;
    for (const Parsed& r : records) {
        char head[16];
        std::snprintf(head, sizeof head, "%02X %04X", r.type, r.address);
        std::string line = head;
        if (!r.data.empty()) line += ' ';
        for (std::uint8_t b : r.data) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", b);
            line += digits;
        }
        lines.push_back(line);
        if (r.type == 0x01) break;
    }
    return lines;
}

// ---- the firmware -----------------------------------------------------------------------------

std::vector<std::uint8_t> Data(int count, int seed) {
    std::vector<std::uint8_t> d;
    for (int i = 0; i < count; ++i) d.push_back(static_cast<std::uint8_t>(seed + 7 * i + 1));
    return d;
}

// Data records in sectors of every table, under three upper addresses; a segment address and
// start addresses in between; a record after the end of file. `ehex`: records of 35 to 42
// bytes too, which only the enciphered form can hold.
std::vector<Record> Firmware(bool ehex) {
    std::vector<Record> r = {
        {0x04, 0x0000, {0x00, 0x3F}},
        {0x00, 0x7000, Data(34, 1)},
        {0x00, 0x5800, Data(16, 2)},
        {0x02, 0x0000, {0x10, 0x00}},
        {0x00, 0x1000, Data(3, 3)},
        {0x00, 0x4FF0, Data(32, 4)},
        {0x04, 0x0000, {0x00, 0x3E}},
        {0x00, 0xE800, Data(20, 5)},
        {0x00, 0xA000, Data(1, 6)},
        {0x00, 0x8000, Data(8, 7)},
        {0x00, 0x2000, Data(9, 8)},
        {0x04, 0x0000, {0x00, 0x3D}},
        {0x00, 0xC000, Data(4, 9)},
        {0x00, 0x8000, Data(6, 10)},
        {0x00, 0x7FF0, Data(16, 11)},
        {0x03, 0x0000, {0x00, 0x00, 0x12, 0x34}},
        {0x05, 0x0000, {0x00, 0x3F, 0x60, 0x00}},
        {0x00, 0x3000, Data(12, 12)},
        {0x01, 0x0000, {}},
        {0x04, 0x0000, {0x00, 0x3F}},
        {0x00, 0x2000, Data(4, 13)},
    };
    if (ehex) {
        r.insert(r.begin() + 2, {{0x00, 0x7100, Data(42, 14)},
                                 {0x00, 0x7200, Data(35, 15)},
                                 {0x00, 0x6000, Data(41, 16)}});
    }
    return r;
}

struct StreamCase {
    const char* name;
    int deviceType;
    bool ehex;
    std::vector<int> boxes;  // sector boxes ticked by hand; none: automatic choice
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class LoaderStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LoaderStream, SendsWhatTheFileHoldsAndErasesItsSectors) {
    const StreamCase& c = GetParam();
    LoaderHome home;
    PtyPair pty;
    const fs::path recordsFile = home.root() / "records.txt";
    DriveSim sim = DriveSim::Rtu(pty.a(), {"--records", recordsFile.string()});
    const std::string name = c.ehex ? "fw.ehex" : "fw.hex";
    const std::vector<Record> firmware = Firmware(c.ehex);
    home.writeDriveFile(name, c.ehex ? EhexFile(firmware, kKey) : HexFile(firmware));
    home.writeProperties("D:\\" + name, 7);

    std::string setup = "commit 1 6 " + std::to_string(c.deviceType) + "\n";
    if (c.ehex) setup += "commit 1 28 1\n";
    if (!c.boxes.empty()) {
        setup += "press 1 5\n";  // automatic choice off
        for (int box : c.boxes) setup += "press 1 " + std::to_string(box) + "\n";
    }
    const RunResult r =
        home.run(setup + "press 1 24\nwaitfor 2 2 \"" + kSuccess +
                     "\" 30000\nwaitfor 2 3 dimmed 0 5000\nprint 2 2\npress 2 3\nclose 1\n",
                 {{"QD57_COM7", pty.b()}, {"ORVANE_AES_KEY", kKeyHex}});
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    const Lines log = Printed(r, "2 2");
    ASSERT_FALSE(log.empty()) << Dump(r);
    ASSERT_EQ(log.back(), kSuccess) << Dump(r);

    // what the file says, read from its bytes as stored
    const std::string stored = home.readDriveFile(name);
    const std::vector<Parsed> records = c.ehex ? ReadEhex(stored) : ReadHexText(stored);
    int mask = 0;
    if (c.boxes.empty()) {
        mask = MaskOf(records, kTables[c.deviceType]);
    } else {
        for (int box : c.boxes)
            for (const Box& b : kBoxes)
                if (b.control == box) mask |= b.bit;
    }
    char erase[32];
    std::snprintf(erase, sizeof erase, "ERASE mask=0x%02X", mask);
    Lines erases;
    for (const std::string& l : sim.logLines())
        if (l.rfind("ERASE", 0) == 0) erases.push_back(l);
    EXPECT_EQ(erases, Lines{erase});
    EXPECT_EQ(SplitLines(ReadFileText(recordsFile)), FramesOf(records));
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoaderStream,
    ::testing::Values(StreamCase{"Type0", 0, false, {}}, StreamCase{"Type1", 1, false, {}},
                      StreamCase{"Type2", 2, false, {}}, StreamCase{"Type3", 3, false, {}},
                      StreamCase{"Type4", 4, false, {}}, StreamCase{"Type5", 5, false, {}},
                      StreamCase{"Type4Enciphered", 4, true, {}},
                      StreamCase{"Type1Enciphered", 1, true, {}},
                      StreamCase{"BoxesAAndG", 2, false, {22, 16}},
                      StreamCase{"BoxesCAndH", 3, false, {20, 15}},
                      StreamCase{"BoxFEnciphered", 4, true, {17}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loader_e2e
