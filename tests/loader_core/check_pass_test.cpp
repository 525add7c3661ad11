/*
 * Tests the two file-check passes, CheckHexPass for text hex files and CheckEhexPass for
 * AES-enciphered ones. Each test writes a file, opens it with CVI_OpenFile, runs a pass with a
 * CheckSettings and a log sink, and then reads the globals the pass leaves behind: RecordTotal,
 * SectorMask, ExtAddr, CheckedRecords, RecordBytes and AesKeyWork. Ehex content is built by
 * padding every record to whole 16-byte blocks and enciphering it under a key that the pass reads
 * from ORVANE_AES_KEY, so that variable must be set before an ehex pass. Some tests depend on
 * state that an earlier pass in the same test left, so their order of calls matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "aes_key.h"
#include "files/filelayer.h"
#include "firmware.h"
#include "hex_fixtures.h"
#include "test_support.h"

using namespace orvane;

namespace {

// The same 16 bytes as kKey, written as hex text for ORVANE_AES_KEY.
const char* const kKeyHex = "2B7E151628AED2A6ABF7158809CF4F3C";
const unsigned char kKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
// Differs from kKey only in its last byte, so a file enciphered under it must fail to decipher
// into records.
const unsigned char kOtherKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                     0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3D};

using hexfix::Record;

// Deterministic data bytes that vary from one byte to the next. For example, Data(3) is {11, 48,
// 85}.
std::vector<int> Data(int n) {
    std::vector<int> d;
    for (int i = 0; i < n; ++i) d.push_back((i * 37 + 11) & 0xFF);
    return d;
}
// The end-of-file record: type 01, no data.
const std::string kEof = ":00000001FF";

// Puts end after every record, the last one too.
std::string Lines(const std::vector<std::string>& records, const char* end = "\n") {
    std::string out;
    for (const auto& r : records) out += r + end;
    return out;
}

std::string EncryptBlocks(const std::string& plain, const unsigned char key[16]) {
    return hexfix::Encipher(plain, key);
}

// "*.ehex" content: every record from a block boundary, filler up to its last block's end.
std::string Ehex(const std::vector<std::string>& records, const unsigned char key[16] = kKey) {
    std::string plain;
    for (const auto& r : records) {
        // Each record is padded with 0xA5 up to the next 16-byte boundary. kEof's 11 characters
        // get five filler bytes and become one block, and a record with 16 data bytes (43
        // characters) becomes three blocks.
        plain += r;
        while (plain.size() % 16) plain += '\xA5';
    }
    return EncryptBlocks(plain, key);
}

// The device type, with the pass choosing the sectors to erase from the record addresses.
CheckSettings Auto(int deviceType) {
    CheckSettings s;
    s.deviceType = deviceType;
    s.autoSector = 1;
    return s;
}
// Sectors chosen by hand. boxes must hold eight values, one for each sector A to H.
CheckSettings Manual(std::vector<int> boxes) {
    CheckSettings s;
    s.autoSector = 0;
    for (int k = 0; k < 8; ++k) s.sectorBoxes[k] = boxes[k];
    return s;
}

// Decides the file's name, its open mode (text or binary) and which pass runs.
enum Form { HEX, EHEX };

// A case's file, shared by its copies: the test framework copies every case for every test of
// every process, and some files are tens of kilobytes.
struct Content {
    // Not explicit, so case rows can give a std::string or a literal directly.
    Content(std::string bytes) : bytes(std::make_shared<const std::string>(std::move(bytes))) {}
    Content(const char* bytes) : Content(std::string(bytes)) {}
    std::shared_ptr<const std::string> bytes;
};

// result is the pass's return value and total the expected RecordTotal. A mask of -1 leaves
// SectorMask unchecked, and log holds the exact lines expected from the sink.
struct PassCase {
    std::string name;
    Form form;
    Content content;
    CheckSettings settings;
    int result;
    int total;
    int mask;
    std::vector<std::string> log;
};

const std::vector<std::string> kCrcError = {"File crc error!"};
const std::vector<std::string> kTooLarge1 = {
    "File too large for device type 1 (at most 32768 data bytes)!"};

// Device type 1 holds 32 KiB (0x4000 words from 0x3F4000): 1024 records of 32 bytes fill it;
// `more` data bytes go into one record beyond.
std::vector<std::string> FillDevice1(int more) {
    std::vector<std::string> records = {Record(4, 0, {0x00, 0x3F})};
    for (int i = 0; i < 1024; ++i) records.push_back(Record(0, 0x4000 + 16 * i, Data(32)));
    if (more > 0) records.push_back(Record(0, 0x4000, Data(more)));
    records.push_back(kEof);
    return records;
}
// A data record, `others` records without data (type 03) and the end of the file.
std::vector<std::string> ManyRecords(int others) {
    // RecordTotal is others + 2. ManyRecords(32766) gives 32768 records and passes, while 32767
    // gives 32769, more records than device type 1 has bytes, and is refused as too large.
    std::vector<std::string> records = {Record(0, 0x7000, Data(1))};
    records.insert(records.end(), others, Record(3, 0, {}));
    records.push_back(kEof);
    return records;
}

// Line-length limits as the rows use them: a record is 11 characters plus two per data byte. So 34
// data bytes make 79 characters and fit, while 35 make 81 and break the 80-character limit. In
// ehex, 42 data bytes make 95 characters, padded to six blocks, while 43 make 97 and need a
// seventh block, which is refused.
std::vector<PassCase> Cases() {
    // Upper address 0x3F, so 16-bit addresses land in 0x3Fxxxx.
    const std::string ext3F = Record(4, 0, {0x00, 0x3F});
    // For device type 2, data at 0x3F6000 falls in sector A and data at 0x3F4000 in sector B,
    // which gives mask 0x03. All five records count toward the total.
    std::string good = Lines({ext3F, Record(0, 0x6000, Data(16)), Record(0, 0x4000, Data(16)),
                              Record(3, 0x0000, {0x00, 0x3F, 0x60, 0x00}), kEof});
    std::string altered = good;
    // Skips the first line and its newline, then goes 12 characters into the second record, past
    // its 9 characters of mark, count, address and type, and flips the low bit of one data
    // character.
    altered[ext3F.size() + 1 + 12] ^= 0x01;  // a data digit of the second record
    std::string lower = good;
    // The same file in lower case, which the pass refuses.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string withControl = Record(0, 0x6000, {0x12});
    // Index 9 is the first data character; 0 to 8 hold the mark, count, address and type.
    withControl[9] = '\x01';  // a raw byte 0x01 where a digit belongs
    // A good file with one record after the end-of-file record. The truncated cases below cut into
    // that last record.
    const std::string afterEnd =
        Ehex({Record(0, 0x6000, Data(16)), kEof, Record(0, 0x4000, Data(16))});

    // Each row gives name, form, content, settings, result, RecordTotal, SectorMask and log. For
    // example, device1_small_sectors uses upper 0x3F with no type 04 record. 0x3F7000 lies in type
    // 1's sector A (bit 0) and 0x3F4FFF in sector D (bit 3), so the mask is 0x09. In
    // manual_only_exactly_1_counts only the boxes equal to 1 count, 1 and 7, so the mask is 0x82.
    return {
        {"good_file_counts_every_record", HEX, good, Auto(2), 1, 5, 0x03, {}},
        {"crlf_line_ends",
         HEX,
         Lines({ext3F, Record(0, 0x6000, Data(2)), kEof}, "\r\n"),
         Auto(2),
         1,
         3,
         0x01,
         {}},
        {"one_altered_digit", HEX, altered, Auto(2), 0, 0, -1, kCrcError},
        {"lower_case_digits", HEX, lower, Auto(2), 0, 0, -1, kCrcError},
        {"raw_control_byte_is_no_digit", HEX, Lines({ext3F, withControl, kEof}), Auto(2), 0, 0, -1,
         kCrcError},
        {"line_without_record_mark", HEX,
         Lines({ext3F, "X" + Record(0, 0x6000, Data(1)).substr(1), kEof}), Auto(2), 0, 0, -1,
         kCrcError},
        {"upper_address_high_byte_counts",
         HEX,
         Lines({Record(4, 0, {0x01, 0x3F}), Record(0, 0x6000, Data(1)), kEof}),
         Auto(2),
         1,
         3,
         0x00,
         {}},
        {"start_address_record_does_not_end_the_file",
         HEX,
         Lines({ext3F, Record(5, 0, {0x00, 0x3F, 0x60, 0x00}), Record(0, 0x6000, Data(1)), kEof}),
         Auto(2),
         1,
         4,
         0x01,
         {}},
        {"data_record_without_data_is_no_data", HEX, Lines({ext3F, Record(0, 0x6000, {}), kEof}),
         Auto(2), 0, 0, -1, kCrcError},
        {"data_record_without_data_marks_no_sector",
         HEX,
         Lines({ext3F, Record(0, 0x6000, {}), Record(0, 0x4000, Data(2)), kEof}),
         Auto(2),
         1,
         4,
         0x02,
         {}},
        {"type04_then_0x6000_is_A",
         HEX,
         Lines({ext3F, Record(0, 0x6000, Data(4)), kEof}),
         Auto(2),
         1,
         3,
         0x01,
         {}},
        {"only_the_start_address_counts",
         HEX,
         Lines({ext3F, Record(0, 0x5FF0, Data(32)), kEof}),
         Auto(2),
         1,
         3,
         0x02,
         {}},
        {"no_type04_means_upper_0x3F",
         HEX,
         Lines({Record(0, 0x6000, Data(1)), kEof}),
         Auto(2),
         1,
         2,
         0x01,
         {}},
        {"type04_without_data_reads_no_stale_bytes",
         HEX,
         Lines({ext3F, ":00000004FC", Record(0, 0x6000, Data(1)), kEof}),
         Auto(2),
         1,
         4,
         0x00,
         {}},
        {"device3_0x0800_is_H",
         HEX,
         Lines({ext3F, Record(0, 0x0800, Data(1)), kEof}),
         Auto(3),
         1,
         3,
         0x80,
         {}},
        {"device4_lowest_of_H",
         HEX,
         Lines({Record(4, 0, {0x00, 0x3D}), Record(0, 0x8000, Data(1)), kEof}),
         Auto(4),
         1,
         3,
         0x80,
         {}},
        {"device4_just_below_H",
         HEX,
         Lines({Record(4, 0, {0x00, 0x3D}), Record(0, 0x7FFF, Data(1)), kEof}),
         Auto(4),
         1,
         3,
         0x00,
         {}},
        {"device4_top_of_A",
         HEX,
         Lines({Record(0, 0x7FFF, Data(1)), kEof}),
         Auto(4),
         1,
         2,
         0x01,
         {}},
        {"device4_end_of_A_is_outside",
         HEX,
         Lines({Record(4, 0, {0x00, 0x3F}), Record(0, 0x8000, Data(1)), kEof}),
         Auto(4),
         1,
         3,
         0x00,
         {}},
        {"device1_small_sectors",
         HEX,
         Lines({Record(0, 0x7000, Data(1)), Record(0, 0x4FFF, Data(1)), kEof}),
         Auto(1),
         1,
         3,
         0x09,
         {}},
        {"manual_A_and_C", HEX, good, Manual({1, 0, 1, 0, 0, 0, 0, 0}), 1, 5, 0x05, {}},
        {"manual_only_exactly_1_counts",
         HEX,
         good,
         Manual({2, 1, -1, 0, 0, 0, 0, 1}),
         1,
         5,
         0x82,
         {}},
        {"manual_still_checks_the_file", HEX, altered, Manual({1, 0, 1, 0, 0, 0, 0, 0}), 0, 0, -1,
         kCrcError},
        {"empty_file", HEX, "", Auto(2), 0, 0, -1, kCrcError},
        {"no_end_of_file_record", HEX, Lines({ext3F, Record(0, 0x6000, Data(4))}), Auto(2), 0, 0,
         -1, kCrcError},
        {"no_data_record", HEX, Lines({ext3F, Record(3, 0x0000, {0x00, 0x3F, 0x60, 0x00}), kEof}),
         Auto(2), 0, 0, -1, kCrcError},
        {"data_only_after_the_end", HEX, Lines({ext3F, kEof, Record(0, 0x6000, Data(4))}), Auto(2),
         0, 0, -1, kCrcError},
        {"good_records_after_the_end",
         HEX,
         Lines({Record(0, 0x6000, Data(4)), kEof, Record(0, 0x4000, Data(4))}),
         Auto(2),
         1,
         3,
         0x03,
         {}},
        {"blank_lines_are_passed_over",
         HEX,
         "\n  \n" + Record(0, 0x6000, Data(1)) + "\r\n\t\n" + std::string(10, ' ') + "\r\n\n" +
             kEof + "\n\n",
         Auto(2),
         1,
         2,
         0x01,
         {}},
        {"line_of_11_blanks_fails", HEX,
         Lines({Record(0, 0x6000, Data(1)), std::string(11, ' '), kEof}), Auto(2), 0, 0, -1,
         kCrcError},
        {"line_of_80_blanks_fails", HEX,
         Lines({Record(0, 0x6000, Data(1)), std::string(80, ' '), kEof}), Auto(2), 0, 0, -1,
         kCrcError},
        {"record_after_80_blanks_on_its_line_fails", HEX,
         Lines(
             {Record(0, 0x6000, Data(1)), std::string(80, ' ') + Record(0, 0x4000, Data(1)), kEof}),
         Auto(2), 0, 0, -1, kCrcError},
        {"short_line_fails", HEX, Lines({ext3F, ":00000001", kEof}), Auto(2), 0, 0, -1, kCrcError},
        {"length_does_not_fit_count", HEX,
         Lines({Record(0, 0x4000, Data(2)), Record(0, 0x6000, Data(2)) + "00", kEof}), Auto(2), 0,
         0, -1, kCrcError},
        {"longest_line_34_bytes",
         HEX,
         Lines({Record(0, 0x6000, Data(34)), kEof}),
         Auto(2),
         1,
         2,
         0x01,
         {}},
        {"longest_line_34_bytes_crlf",
         HEX,
         Lines({Record(0, 0x6000, Data(34)), kEof}, "\r\n"),
         Auto(2),
         1,
         2,
         0x01,
         {}},
        {"line_over_80_characters", HEX,
         Lines({Record(0, 0x6000, Data(1)), Record(0, 0x4000, Data(35)), kEof}), Auto(2), 0, 0, -1,
         kCrcError},
        {"records_after_eof_are_checked", HEX,
         Lines({Record(0, 0x6000, Data(1)), kEof, ":0100000000FE"}), Auto(2), 0, 0, -1, kCrcError},
        {"records_that_fill_the_device", HEX, Lines(FillDevice1(0)), Auto(1), 1, 1026, 0x0F, {}},
        {"data_over_the_device", HEX, Lines(FillDevice1(1)), Auto(1), 0, 0, -1, kTooLarge1},
        {"more_records_than_the_device_has_bytes", HEX, Lines(ManyRecords(32767)), Auto(1), 0, 0,
         -1, kTooLarge1},
        {"as_many_records_as_the_device_has_bytes",
         HEX,
         Lines(ManyRecords(32766)),
         Auto(1),
         1,
         32768,
         0x01,
         {}},
        {"file_over_what_the_device_takes", HEX,
         Lines({Record(0, 0x7000, Data(1)), kEof}) + std::string(16 * 32768 + 65536, '\n'), Auto(1),
         0, 0, -1, kTooLarge1},

        {"ehex_16_bytes_in_3_blocks",
         EHEX,
         Ehex({ext3F, Record(0, 0x6000, Data(16)), kEof}),
         Auto(2),
         1,
         3,
         0x01,
         {}},
        {"ehex_42_bytes_in_6_blocks",
         EHEX,
         Ehex({Record(0, 0x4000, Data(42)), kEof}),
         Auto(2),
         1,
         2,
         0x02,
         {}},
        {"ehex_count_over_42", EHEX,
         Ehex({Record(0, 0x6000, Data(1)), Record(0, 0x4000, Data(43)), kEof}), Auto(2), 0, 0, -1,
         kCrcError},
        {"ehex_other_key", EHEX, Ehex({ext3F, Record(0, 0x6000, Data(16)), kEof}, kOtherKey),
         Auto(2), 0, 0, -1, kCrcError},
        // Cut in the records after the end, which are checked too: all else is a good file.
        {"ehex_truncated", EHEX, afterEnd.substr(0, afterEnd.size() - 5), Auto(2), 0, 0, -1,
         kCrcError},
        {"ehex_ends_inside_a_record", EHEX, afterEnd.substr(0, afterEnd.size() - 16), Auto(2), 0, 0,
         -1, kCrcError},
        {"ehex_good_records_after_the_end", EHEX, afterEnd, Auto(2), 1, 3, 0x03, {}},
        {"ehex_bad_checksum", EHEX,
         Ehex({Record(0, 0x6000, Data(1)), Record(0, 0x4000, Data(1)).substr(0, 11) + "00", kEof}),
         Auto(2), 0, 0, -1, kCrcError},
        {"ehex_start_address_record_does_not_end_the_file",
         EHEX,
         Ehex({ext3F, Record(5, 0, {0x00, 0x3F, 0x60, 0x00}), Record(0, 0x6000, Data(1)), kEof}),
         Auto(2),
         1,
         4,
         0x01,
         {}},
        {"ehex_data_over_the_device", EHEX, Ehex(FillDevice1(1)), Auto(1), 0, 0, -1, kTooLarge1},
        {"ehex_empty", EHEX, "", Auto(2), 0, 0, -1, kCrcError},
        {"ehex_no_end_of_file_record", EHEX, Ehex({ext3F, Record(0, 0x6000, Data(16))}), Auto(2), 0,
         0, -1, kCrcError},
        {"ehex_no_data_record", EHEX, Ehex({ext3F, kEof}), Auto(2), 0, 0, -1, kCrcError},
    };
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// Runs one test for each row of Cases().
class CheckPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(CheckPass, ResultTotalMaskAndLog) {
    const PassCase& c = GetParam();
    // Ehex rows decipher under kKey; hex rows ignore the variable.
    setenv("ORVANE_AES_KEY", kKeyHex, 1);
    lctest::TempDir dir;
    std::string path = dir.File(c.form == EHEX ? "fw.ehex" : "fw.hex");
    lctest::WriteFile(path, *c.content.bytes);
    // Hex files open as text and ehex files as binary, the same way the other tests open them.
    int file = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS,
                            c.form == EHEX ? VAL_BINARY : VAL_ASCII);
    ASSERT_GT(file, 0);
    std::vector<std::string> log;
    LogSink sink = [&log](const char* line) { log.push_back(line); };
    int result = c.form == EHEX ? CheckEhexPass(file, c.settings, sink)
                                : CheckHexPass(file, c.settings, sink);
    CVI_CloseFile(file);
    EXPECT_EQ(result, c.result);
    // RecordTotal is a global set by the pass, so it is read straight after the call.
    EXPECT_EQ(RecordTotal, c.total);
    // A mask of -1 marks the failing rows, where SectorMask is not checked.
    if (c.mask >= 0) {
        EXPECT_EQ(SectorMask, c.mask);
    }
    EXPECT_EQ(log, c.log);
    // A refused file must leave no records behind for the programming pass.
    if (c.result == 0) {
        EXPECT_TRUE(CheckedRecords.empty()) << "nothing of a refused file is kept to be sent";
    }
}

// Row names become the test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, CheckPass, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                             return info.param.name;
                         });

// Writes content to path and returns the handle from CVI_OpenFile; text mode unless type says
// otherwise.
int OpenText(const std::string& path, const std::string& content, int type = VAL_ASCII) {
    lctest::WriteFile(path, content);
    return CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, type);
}

// The passes here run in a fixed order, because the four-sector device types 0 and 1 take sectors
// E to H from whichever eight-sector table was used last.
TEST(CheckPassState, FourSectorDevicesKeepTheUpperSectorsOfTheLastTable) {
    lctest::TempDir dir;
    auto run = [&](const std::string& content, int deviceType) {
        int file = OpenText(dir.File("fw.hex"), content);
        int r = CheckHexPass(file, Auto(deviceType), [](const char*) {});
        CVI_CloseFile(file);
        return r;
    };
    std::string inE2 = Lines({Record(4, 0, {0x00, 0x3E}), Record(0, 0xE000, Data(1)), kEof});
    std::string inE4 = Lines({Record(4, 0, {0x00, 0x3E}), Record(0, 0x4000, Data(1)), kEof});
    // A type 2 pass first makes type 2's table the last one used.
    ASSERT_EQ(run(Lines({Record(0, 0x6000, Data(1)), kEof}), 2), 1);
    // With upper 0x3E, 0xE000 is 0x3EE000, which is type 2's sector E (bit 4).
    ASSERT_EQ(run(inE2, 0), 1);
    EXPECT_EQ(SectorMask, 0x10) << "E as type 2 left it";
    // 0x3E4000 is sector E in type 4's table, and type 4's table is now the last one used.
    ASSERT_EQ(run(inE4, 4), 1);
    EXPECT_EQ(SectorMask, 0x10);
    ASSERT_EQ(run(inE4, 1), 1);
    EXPECT_EQ(SectorMask, 0x10) << "E as type 4 left it";
    // Under type 4's table 0x3EE000 is in no upper sector, and type 0's own sectors A to D start
    // at 0x3F0000, so nothing is marked.
    ASSERT_EQ(run(inE2, 0), 1);
    EXPECT_EQ(SectorMask, 0x00);
}

// Three passes that check the upper address does not carry over from one pass to the next.
TEST(CheckPassState, EachPassStartsFromTheDefaultUpperAddress) {
    lctest::TempDir dir;
    int file = OpenText(dir.File("a.hex"),
                        Lines({Record(4, 0, {0x00, 0x3E}), Record(0, 0x0000, Data(1)), kEof}));
    ASSERT_EQ(CheckHexPass(file, Auto(2), [](const char*) {}), 1);
    CVI_CloseFile(file);
    // The type 04 value 0x3E is kept shifted left by 16.
    EXPECT_EQ(ExtAddr, 0x3E0000u);
    file = OpenText(dir.File("b.hex"), Lines({Record(0, 0x6000, Data(1)), kEof}));
    ASSERT_EQ(CheckHexPass(file, Auto(2), [](const char*) {}), 1);
    CVI_CloseFile(file);
    // With no type 04 record, 0x6000 is read as 0x3F6000 (sector A), not as 0x3E6000 left from the
    // pass before.
    EXPECT_EQ(SectorMask, 0x01);
    // A type 04 record without data bytes sets the upper address 0, whatever its checksum.
    file = OpenText(dir.File("c.hex"), Lines({Record(4, 0, {}), Record(0, 0x6000, Data(1)), kEof}));
    ASSERT_EQ(CheckHexPass(file, Auto(2), [](const char*) {}), 1);
    CVI_CloseFile(file);
    // The upper address 0 puts 0x6000 outside every sector.
    EXPECT_EQ(ExtAddr, 0u);
}

// The flash sectors of each device type, written out here range by range, low to high (high
// excluded), sectors A to H.
struct DeviceRanges {
    std::vector<int> types;
    std::vector<std::pair<unsigned, unsigned>> sectors;
};
// Types 5, 6, 99 and -1 are checked against type 2's table. Sectors are 0x2000 words apart for
// types 0 and 2, 0x1000 for types 1 and 3, and 0x4000 for type 4.
const DeviceRanges kDeviceRanges[] = {
    {{0}, {{0x3F6000, 0x3F8000}, {0x3F4000, 0x3F6000}, {0x3F2000, 0x3F4000}, {0x3F0000, 0x3F2000}}},
    {{1}, {{0x3F7000, 0x3F8000}, {0x3F6000, 0x3F7000}, {0x3F5000, 0x3F6000}, {0x3F4000, 0x3F5000}}},
    {{2, 5, 6, 99, -1},
     {{0x3F6000, 0x3F8000},
      {0x3F4000, 0x3F6000},
      {0x3F2000, 0x3F4000},
      {0x3F0000, 0x3F2000},
      {0x3EE000, 0x3F0000},
      {0x3EC000, 0x3EE000},
      {0x3EA000, 0x3EC000},
      {0x3E8000, 0x3EA000}}},
    {{3},
     {{0x3F7000, 0x3F8000},
      {0x3F6000, 0x3F7000},
      {0x3F5000, 0x3F6000},
      {0x3F4000, 0x3F5000},
      {0x3F3000, 0x3F4000},
      {0x3F2000, 0x3F3000},
      {0x3F1000, 0x3F2000},
      {0x3F0000, 0x3F1000}}},
    {{4},
     {{0x3F4000, 0x3F8000},
      {0x3F0000, 0x3F4000},
      {0x3EC000, 0x3F0000},
      {0x3E8000, 0x3EC000},
      {0x3E4000, 0x3E8000},
      {0x3E0000, 0x3E4000},
      {0x3DC000, 0x3E0000},
      {0x3D8000, 0x3DC000}}},
};

// The erase mask of a file holding one data record at `address`.
int MaskOfAddress(const lctest::TempDir& dir, int deviceType, unsigned address) {
    // The type 04 record carries bits 31 to 24 and 23 to 16 of the address, and the data record
    // carries the low 16 bits. So 0x3F6000 becomes {0x00, 0x3F} and a record at 0x6000.
    int file = OpenText(
        dir.File("one.hex"),
        Lines({Record(4, 0,
                      {static_cast<int>(address >> 24), static_cast<int>((address >> 16) & 0xFF)}),
               Record(0, static_cast<int>(address & 0xFFFF), Data(2)), kEof}));
    int r = CheckHexPass(file, Auto(deviceType), [](const char*) {});
    CVI_CloseFile(file);
    // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function that returns
    // void.
    EXPECT_EQ(r, 1);
    // The mask is read from the global the pass just set.
    return SectorMask;
}

TEST(SectorTables, EveryRangeAndBoundaryOfEveryDeviceType) {
    lctest::TempDir dir;
    for (const DeviceRanges& device : kDeviceRanges) {
        for (int type : device.types) {
            for (size_t k = 0; k < device.sectors.size(); ++k) {
                auto [low, high] = device.sectors[k];
                SCOPED_TRACE("device type " + std::to_string(type) + ", sector " +
                             std::string(1, static_cast<char>('A' + k)));
                // The first and last address of sector k must each set only bit k.
                EXPECT_EQ(MaskOfAddress(dir, type, low), 1 << k);
                EXPECT_EQ(MaskOfAddress(dir, type, high - 1), 1 << k);
            }
            SCOPED_TRACE("device type " + std::to_string(type));
            // Above A nothing is erased, nor below H where the device has eight sectors.
            EXPECT_EQ(MaskOfAddress(dir, type, device.sectors[0].second), 0);
            EXPECT_EQ(MaskOfAddress(dir, type, 0x000000), 0);
            // Only types with eight ranges listed get the check below H.
            if (device.sectors.size() == 8) {
                EXPECT_EQ(MaskOfAddress(dir, type, device.sectors[7].first - 1), 0);
            }
        }
    }
}

// What the programming pass will send: the accepted records' bytes up to the end-of-file
// record, in file order, for both forms.
TEST(CheckPassState, KeepsTheAcceptedRecordsUpToTheEnd) {
    // Each kept record is stored as count, address high, address low, type, then its data bytes;
    // the mark and checksum are not kept. The record after the end-of-file record counts toward
    // RecordTotal = 4 but is not kept.
    setenv("ORVANE_AES_KEY", kKeyHex, 1);
    lctest::TempDir dir;
    const std::vector<std::string> records = {
        Record(4, 0, {0x00, 0x3F}), Record(0, 0x1234, {1, 2, 3}), kEof, Record(0, 0x6000, {9})};
    const std::vector<unsigned char> kept = {2, 0x00, 0x00, 4, 0x00, 0x3F,     // type 04
                                             3, 0x12, 0x34, 0, 1,    2,    3,  // 3 data bytes
                                             0, 0x00, 0x00, 1};                // end of file
    for (Form form : {HEX, EHEX}) {
        int file = form == HEX ? OpenText(dir.File("fw.hex"), Lines(records))
                               : OpenText(dir.File("fw.ehex"), Ehex(records), VAL_BINARY);
        auto ignore = [](const char*) {};
        int r = form == HEX ? CheckHexPass(file, Auto(2), ignore)
                            : CheckEhexPass(file, Auto(2), ignore);
        CVI_CloseFile(file);
        ASSERT_EQ(r, 1);
        EXPECT_EQ(RecordTotal, 4);
        EXPECT_EQ(CheckedRecords, kept) << (form == HEX ? "hex" : "ehex");
        // The record at offset 6 is 3 + 4 bytes long, so the call returns the next offset, 13, and
        // copies the record's seven bytes into RecordBytes.
        EXPECT_EQ(LoadCheckedRecord(6), 13u);
        EXPECT_EQ(std::vector<int>(RecordBytes, RecordBytes + 7),
                  (std::vector<int>{3, 0x12, 0x34, 0, 1, 2, 3}));
    }
}

// Files far larger than one read of the file: records of every length, lines ending with LF or
// CR LF and blank lines between them, so that records and line ends fall across every place
// where one read ends and the next begins. The pass keeps each record as it was written.
TEST(CheckPassState, LargeFilesKeepEveryRecord) {
    setenv("ORVANE_AES_KEY", kKeyHex, 1);
    lctest::TempDir dir;
    for (Form form : {HEX, EHEX}) {
        std::vector<std::string> records = {Record(4, 0, {0x00, 0x3F})};
        std::vector<unsigned char> kept = {2, 0, 0, 4, 0x00, 0x3F};
        // The longest data fits one line of at most 80 characters in hex (34 bytes), or six blocks
        // in ehex (42 bytes).
        const int longest = form == HEX ? 34 : 42;
        for (int i = 0; i < 6000; ++i) {
            // Lengths cycle from 0 to longest, so records without data come between records with
            // data and are kept as well.
            std::vector<int> data = Data(i % (longest + 1));
            for (int& b : data) b = (b + i) & 0xFF;
            // Addresses step by 16 and wrap at 0x10000.
            const int address = (i * 16) & 0xFFFF;
            records.push_back(Record(0, address, data));
            kept.insert(kept.end(), {static_cast<unsigned char>(data.size()),
                                     static_cast<unsigned char>(address >> 8),
                                     static_cast<unsigned char>(address & 0xFF), 0});
            kept.insert(kept.end(), data.begin(), data.end());
        }
        records.push_back(kEof);
        kept.insert(kept.end(), {0, 0, 0, 1});
        std::string content;
        if (form == HEX) {
            for (size_t i = 0; i < records.size(); ++i)
                content += records[i] + (i % 3 == 0 ? "\r\n" : i % 7 == 0 ? "\n \n" : "\n");
        } else {
            content = Ehex(records);
        }
        // At least four times 65536 bytes, so the file cannot be taken in with a few small reads.
        ASSERT_GT(content.size(), 4u * 65536);
        int file = form == HEX ? OpenText(dir.File("big.hex"), content)
                               : OpenText(dir.File("big.ehex"), content, VAL_BINARY);
        auto ignore = [](const char*) {};
        int r = form == HEX ? CheckHexPass(file, Auto(2), ignore)
                            : CheckEhexPass(file, Auto(2), ignore);
        CVI_CloseFile(file);
        ASSERT_EQ(r, 1) << (form == HEX ? "hex" : "ehex");
        EXPECT_EQ(RecordTotal, static_cast<int>(records.size()));
        EXPECT_TRUE(CheckedRecords == kept) << (form == HEX ? "hex" : "ehex");
        // One bad digit deep in the file still fails it.
        std::string bad = content;
        if (form == HEX) {
            // A record mark found past the middle of the file. The character 9 after it is the
            // first data digit, or the checksum's first digit for a record without data, and 'g'
            // is a digit of neither kind.
            size_t at = bad.find(':', bad.size() / 2 + 65536 / 3);
            bad[at + 9] = 'g';
        } else {
            // The ehex file is spoiled by leaving out its end-of-file record.
            bad = Ehex(std::vector<std::string>(records.begin(), records.end() - 1));  // no end
        }
        file = OpenText(dir.File("bad"), bad, form == HEX ? VAL_ASCII : VAL_BINARY);
        EXPECT_EQ(form == HEX ? CheckHexPass(file, Auto(2), ignore)
                              : CheckEhexPass(file, Auto(2), ignore),
                  0);
        CVI_CloseFile(file);
    }
}

// A file that opens but cannot be read (this process's memory from address 0, which is not
// mapped) ends either pass with "File read error!" and keeps nothing to send.
TEST(CheckPassState, AReadErrorEndsThePass) {
    setenv("ORVANE_AES_KEY", kKeyHex, 1);
    for (int type : {VAL_ASCII, VAL_BINARY}) {
        // A handle is opened successfully, so any failure comes from reading, not from opening.
        int file = CVI_OpenFile("/proc/self/mem", VAL_READ_ONLY, VAL_OPEN_AS_IS, type);
        ASSERT_GE(file, 0);
        std::vector<std::string> log;
        auto sink = [&log](const char* line) { log.push_back(line); };
        int r = type == VAL_ASCII ? CheckHexPass(file, Auto(2), sink)
                                  : CheckEhexPass(file, Auto(2), sink);
        CVI_CloseFile(file);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(log, std::vector<std::string>{"File read error!"});
        // A read error keeps nothing to send.
        EXPECT_TRUE(CheckedRecords.empty());
    }
}

// Any other byte in place of any character of a record after its mark fails the pass: a byte
// that is no digit, even one that would leave the checksum right, or another digit, which
// cannot. The data bytes hold every digit value in both places of a pair.
TEST(CheckPassState, EveryOtherByteAtAnyCharacterOfARecordFailsIt) {
    setenv("ORVANE_AES_KEY", kKeyHex, 1);
    lctest::TempDir dir;
    std::vector<int> data;
    // The data bytes run 0x00, 0x11 and so on up to 0xFF.
    for (int v = 0; v < 16; ++v) data.push_back(v * 0x11);
    const std::string record = Record(0, 0x6000, data);
    auto ignore = [](const char*) {};
    for (Form form : {HEX, EHEX}) {
        const char* name = form == HEX ? "hex" : "ehex";
        // Every altered file has the same size: written over the last one, not truncated.
        const std::string path = dir.File(form == HEX ? "fw.hex" : "fw.ehex");
        // Opened once and rewound for each attempt. Every variant has the same length, so each
        // write replaces the whole file.
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        auto pass = [&](const std::string& r) {
            const std::string content = form == HEX ? Lines({r, kEof}) : Ehex({r, kEof});
            std::rewind(out);
            std::fwrite(content.data(), 1, content.size(), out);
            std::fflush(out);
            int file = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS,
                                    form == HEX ? VAL_ASCII : VAL_BINARY);
            int result = form == HEX ? CheckHexPass(file, Auto(2), ignore)
                                     : CheckEhexPass(file, Auto(2), ignore);
            CVI_CloseFile(file);
            return result;
        };
        // The unaltered record must pass first; otherwise every failure below would mean nothing.
        ASSERT_EQ(pass(record), 1) << name;
        std::vector<std::string> passed;
        // Starts at 1, so the record mark itself stays in place. Each of the record's 42 other
        // characters is tried with all 255 other bytes.
        for (size_t at = 1; at < record.size(); ++at) {
            for (int b = 0; b < 256; ++b) {
                if (b == static_cast<unsigned char>(record[at])) continue;
                std::string altered = record;
                altered[at] = static_cast<char>(b);
                // Any variant that is not refused is listed, so one failure names every offending
                // byte and place.
                if (pass(altered) != 0) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%s: byte 0x%02X at character %zu", name, b,
                                  at);
                    passed.push_back(text);
                }
            }
        }
        std::fclose(out);
        EXPECT_EQ(passed, std::vector<std::string>{}) << record;
    }
}

TEST(Aes, Fips197AppendixC1) {
    const unsigned char key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const std::string plain("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
    const std::string cipher("\x69\xc4\xe0\xd8\x6a\x7b\x04\x30\xd8\xcd\xb7\x80\x70\xb4\xc5\x5a",
                             16);
    // Checks the test's own enciphering helper against a known block, before the pass is trusted
    // to decipher anything.
    ASSERT_EQ(EncryptBlocks(plain, key), cipher) << "the fixture builder itself";

    // The pass deciphers under the key setting: the appendix's block is no record, and a good
    // file enciphered under the same key passes.
    setenv("ORVANE_AES_KEY", "00CF3BA3E3CC6CC2887CA4115725F521", 1);
    lctest::TempDir dir;
    std::vector<std::string> log;
    auto sink = [&log](const char* line) { log.push_back(line); };
    int file = OpenText(dir.File("c1.ehex"), cipher, VAL_BINARY);
    // This one block does not decipher into a valid record, so the pass logs only the CRC error.
    EXPECT_EQ(CheckEhexPass(file, Auto(2), sink), 0);
    CVI_CloseFile(file);
    EXPECT_EQ(log, kCrcError);
    // AesKeyWork holds the key that the pass loaded from the variable.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(AesKeyWork), 16),
              std::string(reinterpret_cast<const char*>(key), 16));
    file =
        OpenText(dir.File("good.ehex"), Ehex({Record(0, 0x6000, Data(16)), kEof}, key), VAL_BINARY);
    // A real file enciphered under the same key passes.
    EXPECT_EQ(CheckEhexPass(file, Auto(2), sink), 1);
    CVI_CloseFile(file);
}

TEST(AesKeySetting, SourcesAndRefusals) {
    lctest::TempDir dir;
    setenv("QD57_DRIVE_D", dir.path().c_str(), 1);
    std::string keyFile = dir.File("OrvaneLoader.key");
    unsigned char key[16];
    std::string why;

    // Neither the variable nor a key file is present yet.
    unsetenv("ORVANE_AES_KEY");
    EXPECT_FALSE(LoadAesKey(key, &why)) << "neither source";
    EXPECT_NE(why.find("not set"), std::string::npos) << why;

    // Blanks before the key and a CR LF after it are accepted.
    lctest::WriteFile(keyFile, "  2b7e151628aed2a6abf7158809cf4f3c\r\n");
    ASSERT_TRUE(LoadAesKey(key, &why));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16),
              std::string(reinterpret_cast<const char*>(kKey), 16));

    // 31 digits, 34 digits, a non-digit and a blank inside the key: each is refused.
    for (const char* bad :
         {"2B7E151628AED2A6ABF7158809CF4F3", "2B7E151628AED2A6ABF7158809CF4F3C00",
          "2B7E151628AED2A6ABF7158809CF4FXC", "2B7E1516 28AED2A6ABF7158809CF4F3C"}) {
        lctest::WriteFile(keyFile, bad);
        EXPECT_FALSE(LoadAesKey(key, &why)) << bad;
        // The reason never quotes the file's text.
        EXPECT_EQ(why.find(bad), std::string::npos) << "the text never holds the key";
        // Each refused load leaves the key buffer all zeros.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), std::string(16, '\0'));
    }

    setenv("ORVANE_AES_KEY", "00CF3BA3E3CC6CC2887CA4115725F521", 1);
    // The key file still holds the last bad text here.
    ASSERT_TRUE(LoadAesKey(key, &why)) << "the variable wins over a bad key file";
    EXPECT_EQ(key[15], 0x0F);
    // A set but invalid variable fails, even though the key file is now valid: the file is not
    // used as a fallback.
    setenv("ORVANE_AES_KEY", "0001", 1);
    lctest::WriteFile(keyFile, kKeyHex);
    EXPECT_FALSE(LoadAesKey(key, &why)) << "a set variable alone counts";
    EXPECT_NE(why.find("ORVANE_AES_KEY"), std::string::npos);
}

TEST(AesKeySetting, EhexPassWithoutAKeySaysSo) {
    lctest::TempDir dir;
    setenv("QD57_DRIVE_D", dir.path().c_str(), 1);
    unsetenv("ORVANE_AES_KEY");
    // A file holding only kEof, one block, which cannot be deciphered without a key.
    int file = OpenText(dir.File("fw.ehex"), Ehex({kEof}), VAL_BINARY);
    std::vector<std::string> log;
    EXPECT_EQ(CheckEhexPass(file, Auto(2), [&](const char* l) { log.push_back(l); }), 0);
    CVI_CloseFile(file);
    ASSERT_EQ(log.size(), 1u);
    // rfind from position 0 checks only that the line starts with this prefix; the reason that
    // follows it is not checked.
    EXPECT_EQ(log[0].rfind("No valid AES key is set (ORVANE_AES_KEY or D:\\OrvaneLoader.key)", 0),
              0u)
        << log[0];
}

}  // namespace
