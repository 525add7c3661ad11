/*
 * Tests the file layer: ReadLine's line rules in ASCII and binary modes and across the 64 KiB
 * read-ahead, LineBuffer at every buffer size, seeking and block reads, WriteLine, open modes and
 * error codes, use from several threads, and CopyString and StringLength. ReadLine and
 * LineBuffer::Next share the same results: stored characters are capped by the limit while the
 * rest of the line is skipped, only a CR right before the LF is dropped, and end of file is
 * reported on each further call. The "D:\" paths resolve into a temporary directory named by
 * QD57_DRIVE_D.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files/filelayer.h"
#include "test_support.h"

namespace {

// One expected ReadLine call: the limit passed to it, the count it must return and, when that
// count is not negative, the text it must store.
struct LineCase {
    int maxChars;
    int result;
    const char* text;
};

void ExpectLines(int handle, const std::vector<LineCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // One byte more than the limit, filled with 'x', so the expected string only matches if
        // ReadLine writes its terminator within maxChars + 1 bytes.
        std::vector<char> buffer(cases[i].maxChars + 1, 'x');
        EXPECT_EQ(ReadLine(handle, buffer.data(), cases[i].maxChars), cases[i].result)
            << "line " << i;
        // A negative result, such as -2 at end of file, leaves the buffer unchecked.
        if (cases[i].result >= 0) {
            EXPECT_STREQ(buffer.data(), cases[i].text) << "line " << i;
        }
    }
}

TEST(FileLayer, ReadLineLimitsLineEndsAndEndOfFile) {
    lctest::TempDir dir;
    std::string path = dir.File("lines.txt");
    lctest::WriteFile(path, "abcdef\nxy\r\n\nabc\r\nab\r\nlone\rcr\n\r\nlast");
    // Both file types must split the same bytes into the same lines.
    for (int type : {VAL_ASCII, VAL_BINARY}) {
        int h = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, type);
        ASSERT_GT(h, 0);
        // The two trailing -2 entries show that end of file is reported again on every later call,
        // not just once.
        ExpectLines(h, {
                           {3, 3, "abc"},        // rest of the line skipped
                           {80, 2, "xy"},        // CR LF
                           {80, 0, ""},          // empty line
                           {3, 3, "abc"},        // exactly the limit, then CR LF
                           {3, 2, "ab"},         // CR stored within the limit is dropped
                           {80, 7, "lone\rcr"},  // a CR elsewhere stays
                           {0, 0, ""},           // CR LF only
                           {80, 4, "last"},      // last line without LF
                           {80, -2, ""},
                           {80, -2, ""},
                       });
        EXPECT_EQ(CVI_CloseFile(h), 0);
    }
}

// The first line is 65535 characters, so its CR is the last byte of the first 64 KiB refill and
// its LF is the first byte of the next.
TEST(FileLayer, LineEndsAcrossTheReadBuffer) {
    // The read-ahead is 64 KiB: put the CR of a CR LF and a long skipped tail on its edges.
    lctest::TempDir dir;
    std::string path = dir.File("big.txt");
    std::string first(65535, 'a');
    std::string content = first + "\r\n" + std::string(200000, 'b') + "\nend\n";
    lctest::WriteFile(path, content);
    int h = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII);
    ASSERT_GT(h, 0);
    std::vector<char> buffer(70000);
    // 65535, not 65536: the CR that ended the first refill is still dropped once the LF is found
    // in the next one.
    EXPECT_EQ(ReadLine(h, buffer.data(), 69999), 65535);
    EXPECT_EQ(std::string(buffer.data()), first);
    // The result is the count stored, 80, while the rest of the 200000-character line, which spans
    // several refills, is skipped up to its LF.
    EXPECT_EQ(ReadLine(h, buffer.data(), 80), 80);
    EXPECT_EQ(ReadLine(h, buffer.data(), 80), 3);
    EXPECT_STREQ(buffer.data(), "end");
    EXPECT_EQ(ReadLine(h, buffer.data(), 80), -2);
    CVI_CloseFile(h);
}

// The line rules hold whatever the size of the read-ahead: every line end, CR and limit falls
// on each place where one refill ends and the next begins, and the whole line's length is
// known beyond the characters stored.
TEST(FileLayer, LineBufferGivesReadLinesLinesAtAnyBufferSize) {
    // Adds "\r\r\n" to the earlier content: only the CR just before the LF is dropped, so that
    // line stores one CR with length 1.
    const std::string content = "abcdef\nxy\r\n\nabc\r\nab\r\nlone\rcr\n\r\n\r\r\nlast";
    struct Expected {
        std::string stored;
        unsigned long long length;
    };
    const std::vector<Expected> expected = {{"abc", 6}, {"xy", 2}, {"", 0},   {"abc", 3}, {"ab", 2},
                                            {"lon", 7}, {"", 0},   {"\r", 1}, {"las", 4}};
    // Capacities from 1 to one past the content size put each buffer boundary on every byte of the
    // content.
    for (std::size_t capacity = 1; capacity <= content.size() + 1; ++capacity) {
        SCOPED_TRACE("buffer of " + std::to_string(capacity));
        LineBuffer lines(capacity);
        std::size_t at = 0;
        // Hands out the next n bytes of the content and returns 0 once it is used up, as a read at
        // end of file would.
        auto refill = [&](char* into, std::size_t n) {
            std::size_t take = std::min(n, content.size() - at);
            std::memcpy(into, content.data() + at, take);
            at += take;
            return static_cast<long long>(take);
        };
        // Every expected stored text is at most 3 characters while lengths reach 7, so the 3
        // passed with spill caps what is stored.
        char spill[3];
        for (const Expected& e : expected) {
            LineSpan line;
            ASSERT_EQ(lines.Next(refill, spill, 3, line), 1);
            EXPECT_EQ(std::string(line.text, line.stored), e.stored);
            EXPECT_EQ(line.length, e.length);
        }
        LineSpan line;
        EXPECT_EQ(lines.Next(refill, spill, 3, line), 0);
        // After end of file, a refill that returns -1 must make Next return -1, not 0.
        EXPECT_EQ(lines.Next([](char*, std::size_t) { return -1LL; }, spill, 3, line), -1)
            << "a failed refill";
    }
}

TEST(FileLayer, RewindAndBinaryReads) {
    lctest::TempDir dir;
    std::string path = dir.File("data.bin");
    lctest::WriteFile(path, "one\ntwo\n0123456789");
    int h = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_BINARY);
    ASSERT_GT(h, 0);
    char line[81];
    // Each line is counted without its LF: "one" and "two" both give 3.
    EXPECT_EQ(ReadLine(h, line, 80), 3);
    EXPECT_EQ(ReadLine(h, line, 80), 3);
    EXPECT_EQ(SetFilePtr(h, 0, FILE_SEEK_SET), 0);
    EXPECT_EQ(ReadLine(h, line, 80), 3);
    EXPECT_STREQ(line, "one");
    char block[16];
    // After the rewind and reading "one\n", the next 6 raw bytes start at offset 4.
    EXPECT_EQ(CVI_ReadFile(h, block, 6), 6);
    EXPECT_EQ(std::string(block, 6), "two\n01");
    // Offset 4 + 6 = 10 of the 18-byte file, although the read-ahead has already taken more of it.
    EXPECT_EQ(SetFilePtr(h, 0, FILE_SEEK_CUR), 10) << "the logical position, not the read-ahead";
    // Only 8 of the 16 requested bytes remain, "23456789", and a further read gives 0.
    EXPECT_EQ(CVI_ReadFile(h, block, 16), 8);
    EXPECT_EQ(CVI_ReadFile(h, block, 16), 0);
    // 18 - 3 = 15.
    EXPECT_EQ(SetFilePtr(h, -3, FILE_SEEK_END), 15);
    EXPECT_EQ(CVI_ReadFile(h, block, 16), 3);
    EXPECT_EQ(std::string(block, 3), "789");
    CVI_CloseFile(h);
    // h was closed on the line before, so both calls fail with -1.
    EXPECT_EQ(ReadLine(h, line, 80), -1) << "closed handle";
    EXPECT_EQ(CVI_ReadFile(h, block, 1), -1);
}

TEST(FileLayer, WriteLineEndsWithLineFeedOnly) {
    lctest::TempDir dir;
    // Makes "D:\" paths resolve into the temporary directory, as the checks on dir.File below
    // show.
    setenv("QD57_DRIVE_D", dir.path().c_str(), 1);
    const char* path = "D:\\OrvaneLoadertmp.properties";
    // The older, longer content must be gone after the truncating open.
    lctest::WriteFile(dir.File("OrvaneLoadertmp.properties"), "an older, longer companion file\n");
    int h = CVI_OpenFile(path, VAL_READ_WRITE, VAL_TRUNCATE, VAL_BINARY);
    ASSERT_GT(h, 0);
    // -1 writes the whole string: 25 characters plus LF gives 26.
    EXPECT_EQ(WriteLine(h, "hexFileName=C:\\fw\\app.hex", -1), 26);
    // A count of 15 writes only "defaultPorts=03" and then the LF, so 16, and "xyz" is never
    // written.
    EXPECT_EQ(WriteLine(h, "defaultPorts=03xyz", 15), 16);
    CVI_CloseFile(h);
    EXPECT_EQ(lctest::ReadFile(dir.File("OrvaneLoadertmp.properties")),
              "hexFileName=C:\\fw\\app.hex\ndefaultPorts=03\n");

    EXPECT_EQ(RenameFile(path, "D:\\OrvaneLoader.properties"), 0);
    // 26 + 16 = 42 bytes, now under the new name.
    EXPECT_EQ(lctest::ReadFile(dir.File("OrvaneLoader.properties")).size(), 42u);
    EXPECT_EQ(CVI_DeleteFile("D:\\OrvaneLoader.properties"), 0);
    // A second delete of the same file reports FMTIO_NOT_FOUND.
    EXPECT_EQ(CVI_DeleteFile("D:\\OrvaneLoader.properties"), FMTIO_NOT_FOUND);
}

TEST(FileLayer, OpenModes) {
    lctest::TempDir dir;
    std::string path = dir.File("modes.txt");
    char line[81];

    // Read and write without truncation creates a missing file empty.
    int h = CVI_OpenFile(path.c_str(), VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_BINARY);
    ASSERT_GT(h, 0);
    EXPECT_EQ(ReadLine(h, line, 80), -2);
    EXPECT_EQ(WriteLine(h, "first", -1), 6);
    EXPECT_EQ(SetFilePtr(h, 0, FILE_SEEK_SET), 0);
    EXPECT_EQ(ReadLine(h, line, 80), 5);
    // Reading "first" left the position after its LF, so "second" follows it without overwriting
    // anything.
    EXPECT_EQ(WriteLine(h, "second", -1), 7) << "a write after a read goes on at the position";
    CVI_CloseFile(h);
    EXPECT_EQ(lctest::ReadFile(path), "first\nsecond\n");

    // Appending keeps the two existing lines and adds the third after them.
    h = CVI_OpenFile(path.c_str(), VAL_WRITE_ONLY, VAL_APPEND, VAL_ASCII);
    ASSERT_GT(h, 0);
    EXPECT_EQ(ReadLine(h, line, 80), -1) << "write only";
    EXPECT_EQ(WriteLine(h, "third", -1), 6);
    CVI_CloseFile(h);
    EXPECT_EQ(lctest::ReadFile(path), "first\nsecond\nthird\n");

    h = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII);
    ASSERT_GT(h, 0);
    EXPECT_EQ(WriteLine(h, "x", -1), FMTIO_WRONG_MODE);
    CVI_CloseFile(h);

    h = CVI_OpenFile(path.c_str(), VAL_READ_WRITE, VAL_TRUNCATE, VAL_BINARY);
    ASSERT_GT(h, 0);
    CVI_CloseFile(h);
    EXPECT_EQ(lctest::ReadFile(path), "");

    // The error code is returned and also kept for GetFmtIOError.
    EXPECT_EQ(CVI_OpenFile(dir.File("none").c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII),
              FMTIO_NOT_FOUND);
    EXPECT_EQ(GetFmtIOError(), FMTIO_NOT_FOUND);
    EXPECT_STREQ(GetFmtIOErrorString(FMTIO_NOT_FOUND), "File not found.");
    // 3 is not accepted as an access mode.
    EXPECT_EQ(CVI_OpenFile(path.c_str(), 3, VAL_OPEN_AS_IS, VAL_ASCII), FMTIO_BAD_ARGUMENT);
    // h was already closed after the truncating open above.
    EXPECT_EQ(CVI_CloseFile(h), FMTIO_BAD_HANDLE) << "closed twice";
}

TEST(FileLayer, HandlesFromManyThreads) {
    lctest::TempDir dir;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the counts need no locking.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        std::string path = dir.File("t" + std::to_string(t));
        lctest::WriteFile(path, "line " + std::to_string(t) + "\n");
        threads.emplace_back([path, t, &failures] {
            for (int i = 0; i < 200; ++i) {
                int h = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII);
                char line[81];
                // "line t" is 6 characters; comparing with a std::string checks the text, not the
                // pointer.
                if (h < 1 || ReadLine(h, line, 80) != 6 || line != "line " + std::to_string(t) ||
                    CVI_CloseFile(h) != 0)
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(FileLayer, CopyStringAndStringLength) {
    struct Case {
        const char* target;
        int targetIndex;
        const char* source;
        int sourceIndex;
        int n;
        const char* result;
    } cases[] = {
        {"hexFileName=", 12, "C:\\fw\\app.hex", 0, 13, "hexFileName=C:\\fw\\app.hex"},
        {"defaultPorts=", 13, "03", 0, 2, "defaultPorts=03"},
        {"", 0, "key=value", 4, 5, "value"},
        {"", 0, "key=value", 4, 50, "value"},  // stops at the source's terminator
        {"abcdef", 2, "XYZ", 1, 1, "abY"},
        {"abc", 0, "whole", 0, -1, "whole"},
        {"abc", 1, "", 0, 3, "a"},
    };
    for (const Case& c : cases) {
        char target[64] = {};
        // Copies the case's target into a writable 64-byte buffer that CopyString can extend.
        std::snprintf(target, sizeof target, "%s", c.target);
        CopyString(target, c.targetIndex, c.source, c.sourceIndex, c.n);
        EXPECT_STREQ(target, c.result);
    }
    // Source and target overlap: copying 5 characters from index 0 to index 2 must read "01234"
    // before it is overwritten, giving "01" + "01234".
    char overlap[16] = "0123456789";
    CopyString(overlap, 2, overlap, 0, 5);
    EXPECT_STREQ(overlap, "0101234");
    EXPECT_EQ(StringLength("hexFileName="), 12);
    EXPECT_EQ(StringLength(""), 0);
}

}  // namespace
