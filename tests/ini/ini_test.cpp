/*
 * Tests the settings-file library through its C interface: each test builds an object or reads one
 * from bytes, writes it into a fresh temporary folder, and compares the written bytes or looked-up
 * values with expected ones. IniPtr disposes of every object when it goes out of scope. A table of
 * read cases pins how any input is normalised into the written form: CR LF line ends, " = "
 * between name and value, and a blank line after each section. Chunk tests check that long values
 * are split into numbered " LineNNNN" items and joined again on read. Write tests check that a
 * failed write leaves the target and its folder as they were.
 */
#include "ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class TempDir {
  public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder. That is why the
    // pattern is kept in a writable std::string and the result is read back from it.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quillon-ini-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Owner permissions are added back first because some tests make the folder or a file
    // read-only, and remove_all could not delete the folder's entries otherwise. All errors go
    // into ec, so the destructor never throws.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(path_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Lets unique_ptr release objects through the library's own Ini_Dispose.
struct IniDeleter {
    void operator()(IniTextObject* p) const { Ini_Dispose(p); }
};
using IniPtr = std::unique_ptr<IniTextObject, IniDeleter>;

// A nonzero sorted value makes new sections and items go in name order, as IniSorted checks; the
// default 0 keeps insertion order.
IniPtr NewIni(int sorted = 0) { return IniPtr(Ini_New(sorted)); }

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary ofstream is flushed and closed at the end of the statement, so the file is
// complete before any reader opens it.
void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every call overwrites in.ini in the same folder. This is harmless because the object has
// finished reading it before the next call. EXPECT rather than ASSERT lets the function still
// return the object after a failed read.
IniPtr ReadText(const TempDir& dir, const std::string& bytes) {
    WriteBytes(dir / "in.ini", bytes);
    IniPtr ini = NewIni();
    EXPECT_EQ(Ini_ReadFromFile(ini.get(), (dir / "in.ini").c_str()), 0);
    return ini;
}

// Always writes out.ini, while ReadText uses in.ini. A written file can therefore be fed back
// through ReadText without the two paths clashing.
std::string WrittenText(const TempDir& dir, IniText ini) {
    fs::path out = dir / "out.ini";
    EXPECT_EQ(Ini_WriteToFile(ini, out.c_str()), 0);
    return ReadBytes(out);
}

// The buffer is prefilled with 'X' so that a result which is not terminated where expected shows
// up as visible text rather than zeros. A value longer than size - 1 bytes is cut to fit, for
// example 99 bytes for size 100.
std::string GetString(IniText ini, const char* section, const char* item, size_t size = 1024) {
    std::vector<char> buf(size, 'X');
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini, section, item, buf.data(), buf.size()), 1)
        << section << "/" << item;
    return buf.data();
}

// "<missing>" lets a comparison tell an absent item apart from one whose value is empty.
std::string Raw(IniText ini, const char* section, const char* item) {
    const char* v = nullptr;
    return Ini_GetRawString(ini, section, item, &v) == 1 ? v : "<missing>";
}

// Sorted so results do not depend on directory order. The write tests use it to prove that no
// temporary file is left beside the target.
std::vector<std::string> Entries(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Chunk lines of `item` in a written file: the text between the quotes of each.
std::vector<std::string> ChunkValues(const std::string& file, const std::string& item) {
    std::vector<std::string> out;
    size_t at = 0;
    // The search is for the item name followed by " Line", so only chunk lines of that item match,
    // together with anything else that contains the same text.
    while ((at = file.find(item + " Line", at)) != std::string::npos) {
        // Adding 4 steps over ` = "` to the first value byte. For `p Line0001 = "ab"` followed by
        // CR LF, the function takes "ab".
        size_t open = file.find(" = \"", at) + 4;
        size_t close = file.find("\"\r\n", open);
        out.push_back(file.substr(open, close - open));
        at = close;
    }
    return out;
}

// Reading the fixture and writing it unchanged must reproduce it byte for byte, so comments,
// order, spacing and CR LF ends all survive.
TEST(IniFile, FixtureReadsAndWritesBackByteForByte) {
    TempDir dir;
    const fs::path fixture = fs::path(INI_TEST_DATA) / "quillset.ini";
    IniPtr ini = NewIni();
    ASSERT_EQ(Ini_ReadFromFile(ini.get(), fixture.c_str()), 0);

    ASSERT_EQ(Ini_NumberOfSections(ini.get()), 4);
    const char* names[] = {"ComPort", "Language", "SavePath", "LoadPath"};
    for (int n = 1; n <= 4; ++n) {
        const char* name = nullptr;
        ASSERT_EQ(Ini_NthSectionName(ini.get(), n, &name), 1);
        EXPECT_STREQ(name, names[n - 1]);
    }
    int value = 0;
    EXPECT_EQ(Ini_GetInt(ini.get(), "ComPort", "ComTimeOut", &value), 1);
    EXPECT_EQ(value, 100);
    // The high bytes of the expected path are compared as raw bytes; nothing converts them.
    EXPECT_EQ(GetString(ini.get(), "SavePath", "PacfgFileSavePath", 260),
              "c:\\QD57\\\xB2\xCE\xCA\xFD\\\xB5\xE7\xBB\xFA.ovset");
    // The load path is 83 bytes, and with its 8 backslashes doubled it needs 91 bytes, more than
    // one 80-byte chunk. The byte-for-byte check below therefore needs chunk lines in the fixture.
    // One item under the plain name shows they were joined on read.
    EXPECT_EQ(Ini_NumberOfItems(ini.get(), "LoadPath"), 1);
    const char* item = nullptr;
    ASSERT_EQ(Ini_NthItemName(ini.get(), "LoadPath", 1, &item), 1);
    EXPECT_STREQ(item, "PacfgFileLoadPath");
    EXPECT_EQ(GetString(ini.get(), "LoadPath", "PacfgFileLoadPath", 260),
              "D:\\Drives\\QD57 customers\\line 3\\axis 2\\backup 2026\\archive\\tuning\\"
              "motor-final.ovset");

    EXPECT_EQ(WrittenText(dir, ini.get()), ReadBytes(fixture));
}

// what is the label printed on failure, input holds the raw file bytes, and written holds the
// exact text the writer must produce after reading them.
struct ReadCase {
    const char* what;
    std::string input;
    std::string written;
};

// Gives gtest the case label instead of a dump of the struct's bytes in failure messages.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class IniReadRules : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadRules, NormalisedWrittenForm) {
    TempDir dir;
    IniPtr ini = ReadText(dir, GetParam().input);
    EXPECT_EQ(WrittenText(dir, ini.get()), GetParam().written) << GetParam().what;
}

using namespace std::string_literals;

// Inputs holding NUL bytes use the s suffix; a plain literal would end at the first NUL. Expected
// outputs show the normalised form: trimmed names and values, " = ", CR LF, and a blank line
// closing each section. Comments are kept in place, and a comment after the last section is
// written after that blank line.
INSTANTIATE_TEST_SUITE_P(
    Table, IniReadRules,
    testing::Values(
        ReadCase{"line ends LF, CR, NUL, CR LF, LF CR, last line without end",
                 "[A]\nx=1\ry=2\0z=3\r\nw=4\n\rv=5"s,
                 "[A]\r\nx = 1\r\ny = 2\r\nz = 3\r\nw = 4\r\nv = 5\r\n\r\n"},
        ReadCase{"CR CR and LF LF are two line ends", "[A]\r\rx=1\n\ny=2\n",
                 "[A]\r\nx = 1\r\ny = 2\r\n\r\n"},
        ReadCase{"blanks around names and values are dropped", "  [  A b  ]  \n\t x y \t=\t 1 2 \n",
                 "[A b]\r\nx y = 1 2\r\n\r\n"},
        ReadCase{"section name runs to the last ]", "[a]b]\nx=1\n", "[a]b]\r\nx = 1\r\n\r\n"},
        ReadCase{"bad headers are ignored, items stay in the section before",
                 "[A]\nx=1\n[B\n[]\n[  ]\n[C] tail\n[D]=1\ny=2\n", "[A]\r\nx = 1\r\ny = 2\r\n\r\n"},
        ReadCase{"lines without =, empty name or empty value are ignored",
                 "[A]\njunk\n=5\n  = 6\nx=\ny =   \nz=a=b\nw==\n",
                 "[A]\r\nz = a=b\r\nw = =\r\n\r\n"},
        ReadCase{"items before the first section are ignored", "x=1\n[A]\ny=2\n",
                 "[A]\r\ny = 2\r\n\r\n"},
        ReadCase{"quotes mark a string item only around two or more characters",
                 "[A]\na=\"s t\"\nb=\"\"\nc=\"\nd=\"x\ne=x\"\n",
                 "[A]\r\na = \"s t\"\r\nb = \"\"\r\nc = \"\r\nd = \"x\r\ne = x\"\r\n\r\n"},
        ReadCase{"duplicate items and sections are kept in file order", "[A]\nx=1\nX=2\n[a]\ny=3\n",
                 "[A]\r\nx = 1\r\nX = 2\r\n\r\n[a]\r\ny = 3\r\n\r\n"},
        ReadCase{"comments: header, before section and item, trailing",
                 ";head 1\n; head 2\n\n;sec\n[A]\n  ;item\nx=1\n\n;next\n[B]\n;tail\n",
                 ";head 1\r\n; head 2\r\n\r\n;sec\r\n[A]\r\n  ;item\r\nx = 1\r\n\r\n"
                 ";next\r\n[B]\r\n\r\n;tail\r\n"},
        ReadCase{"comments before the first section become header at an ignored item",
                 ";h\nx=1\n;s\n[A]\n", ";h\r\n\r\n;s\r\n[A]\r\n\r\n"},
        ReadCase{"comments after an ignored line inside a section wait for the next item",
                 "[A]\n;c\n\njunk\nx=1\n", "[A]\r\n;c\r\nx = 1\r\n\r\n"},
        ReadCase{"only comments: trailing comment", ";only\n", ";only\r\n"},
        ReadCase{"chunk lines join into one item", "[A]\np Line0001=\"ab\"\np Line0002=\"cd\"\n",
                 "[A]\r\np = \"abcd\"\r\n\r\n"},
        ReadCase{"a chunk run ends at an ordinary item or a new number 1",
                 "[A]\np Line1=a\np Line2=b\nq=c\np Line0002=d\nr Line0001=e\nr Line0001=f\n",
                 "[A]\r\np = ab\r\nq = c\r\np Line0002 = d\r\nr = e\r\nr = f\r\n\r\n"},
        ReadCase{"names like Line without a blank or digits are ordinary",
                 "[A]\npLine0001=a\np Line=b\np Linex1=c\n",
                 "[A]\r\npLine0001 = a\r\np Line = b\r\np Linex1 = c\r\n\r\n"},
        ReadCase{"NUL bytes and binary junk", "\x01\xff\xfe\0[A]\0x=\x80\x81\0\xff=1\n"s,
                 "[A]\r\nx = \x80\x81\r\n\xff = 1\r\n\r\n"},
        ReadCase{"empty file", "", ""}));

// A line is cut after 255 bytes. For "x = " followed by 10000 v's, 4 of those bytes are the
// prefix, which leaves 255 - 4 = 251 v's as the value.
TEST(IniRead, OnlyTheFirst255BytesOfALineCount) {
    TempDir dir;
    std::string longValue(10000, 'v');
    // The 302-byte header loses its closing "]" at the cut.
    IniPtr ini = ReadText(dir, "[A]\nx = " + longValue + "\ns = \"" + longValue + "\"\n[" +
                                   std::string(300, 'n') + "]\ny=1\n");
    EXPECT_EQ(Raw(ini.get(), "A", "x"), std::string(255 - 4, 'v'));
    // the closing quote lay beyond the limit: a plain item with the opening quote kept
    EXPECT_EQ(Raw(ini.get(), "A", "s"), "\"" + std::string(255 - 5, 'v'));
    // the header lost its "]": ignored, y stays in A
    EXPECT_EQ(Ini_NumberOfSections(ini.get()), 1);
    EXPECT_EQ(Raw(ini.get(), "A", "y"), "1");
}

// A missing file and a folder path both give a negative result; the same object is reused for both
// reads.
TEST(IniRead, MissingFileOrDirectoryIsAnError) {
    TempDir dir;
    IniPtr ini = NewIni();
    EXPECT_LT(Ini_ReadFromFile(ini.get(), (dir / "missing.ini").c_str()), 0);
    EXPECT_LT(Ini_ReadFromFile(ini.get(), dir.path().c_str()), 0);
}

TEST(IniChunks, LongPathIsChunkedWithDoubledBackslashesAndReadsBack) {
    TempDir dir;
    // 60 single backslashes among the text: escaped far beyond 80 bytes; some cuts fall between
    // the two halves of a doubled backslash
    std::string path = "D:";
    // The unescaped path is 2 + 60 * 3 = 182 bytes. Each of its 60 backslashes is doubled when
    // written, giving 2 + 60 * 4 = 242 bytes.
    for (int i = 0; i < 60; ++i) path += "\\d" + std::to_string(i % 10);
    IniPtr ini = NewIni();
    ASSERT_EQ(Ini_PutString(ini.get(), "SavePath", "PacfgFileSavePath", path.c_str()), 0);
    std::string file = WrittenText(dir, ini.get());

    std::vector<std::string> chunks = ChunkValues(file, "PacfgFileSavePath");
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        // 242 bytes split as 80, 80, 80 and then 242 - 3 * 80 = 2, which is why there are four
        // chunks and a Line0004.
        EXPECT_EQ(chunks[i].size(), i + 1 < chunks.size() ? 80u : 2 + 60 * 4 - 80 * i);
        joined += chunks[i];
    }
    EXPECT_EQ(chunks.size(), 4u);
    EXPECT_NE(file.find("PacfgFileSavePath Line0004 = \""), std::string::npos);
    std::string doubled = "D:";
    for (int i = 0; i < 60; ++i) doubled += "\\\\d" + std::to_string(i % 10);
    EXPECT_EQ(joined, doubled);

    IniPtr back = ReadText(dir, file);
    EXPECT_EQ(GetString(back.get(), "SavePath", "PacfgFileSavePath"), path);
    // With a 260-byte buffer the whole 182-byte path fits. With 100 bytes it is cut to 99 bytes
    // plus the terminator.
    EXPECT_EQ(GetString(back.get(), "SavePath", "PacfgFileSavePath", 260).size(), 2u + 60 * 3);
    EXPECT_EQ(GetString(back.get(), "SavePath", "PacfgFileSavePath", 100).size(), 99u);
    // Writing the read-back object must give the same bytes, so the chunked form stays the same
    // from one write to the next.
    EXPECT_EQ(WrittenText(dir, back.get()), file);
}

// firstChunk is the length of the first chunk when the cut would normally fall after byte 80. In
// the first case, 79 a's put a lead byte at position 80, so the cut moves back to 79 rather than
// split the pair. In the last case, pairs are counted from the start, so the pairs sit at bytes
// 79-80 and 81-82 and the cut stays at 80.
TEST(IniChunks, DoubleByteCharacterAtTheCutIsNotSplit) {
    struct Case {
        std::string text;
        size_t firstChunk;
    } cases[] = {
        {std::string(79, 'a') + "\xB2\xCE" + "tail", 79},       // pair over the cut
        {std::string(78, 'a') + "\xB2\xCE" + "tail", 80},       // pair ends at the cut
        {std::string(77, 'a') + "\xB2\xCE\xCA\xFD" + "t", 79},  // pairs counted from the start
        {std::string(79, 'a') + "\x81" + "0tail", 80},          // 0x30 is no trail byte
        {std::string(78, 'a') + "\xB2\xCE\xCA\xFD" + "t", 80},  // CE CA is no pair here
    };
    for (const auto& c : cases) {
        TempDir dir;
        IniPtr ini = NewIni();
        ASSERT_EQ(Ini_PutString(ini.get(), "S", "p", c.text.c_str()), 0);
        std::vector<std::string> chunks = ChunkValues(WrittenText(dir, ini.get()), "p");
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].size(), c.firstChunk) << c.text;
        // None of these bytes needs escaping, so the two chunks joined must equal the original
        // text exactly.
        EXPECT_EQ(chunks[0] + chunks[1], c.text);
    }
}

// Unquoted values read from a file go back out as chunks that read back as the same text:
// blanks at a cut and double quotes around a chunk would otherwise be lost.
TEST(IniChunks, UnquotedValueReadsBackAsItself) {
    const std::string a80(80, 'a');
    const struct {
        const char* name;
        std::string file;  // the item line(s) of section [S]
        std::string value;
    } cases[] = {
        {"blank at byte 80", "v = " + std::string(79, 'a') + " b" + std::string(30, 'c') + "\r\n",
         std::string(79, 'a') + " b" + std::string(30, 'c')},
        {"blank at byte 81", "v = " + a80 + " " + std::string(30, 'c') + "\r\n",
         a80 + " " + std::string(30, 'c')},
        {"blanks over the cut", "v = " + std::string(75, 'a') + "          z\r\n",
         std::string(75, 'a') + "          z"},
        {"a run of 100 blanks", "v = x" + std::string(100, ' ') + "y\r\n",
         "x" + std::string(100, ' ') + "y"},
        {"quotes around a chunk",
         "v = \"" + std::string(78, 'q') + "\"\"" + std::string(20, 'r') + "\r\n",
         "\"" + std::string(78, 'q') + "\"\"" + std::string(20, 'r')},
        {"joined into quotes", "v Line0001 = \"ab\r\nv Line0002 = cd\"\r\n", "\"abcd\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each case is read from a file first, then written, then read back. The value must match
        // at both reads and the written text must not change on a second write.
        IniPtr first = ReadText(dir, "[S]\r\n" + c.file);
        ASSERT_EQ(Raw(first.get(), "S", "v"), c.value);
        const std::string written = WrittenText(dir, first.get());
        IniPtr back = ReadText(dir, written);
        EXPECT_EQ(Raw(back.get(), "S", "v"), c.value) << written;
        // One item after the read-back shows the chunk lines were joined again rather than kept as
        // separate items.
        EXPECT_EQ(Ini_NumberOfItems(back.get(), "S"), 1);
        EXPECT_EQ(WrittenText(dir, back.get()), written);
        // every written line is within what a reader takes
        for (size_t at = 0, eol; (eol = written.find("\r\n", at)) != std::string::npos;
             at = eol + 2)
            EXPECT_LE(eol - at, 255u);
    }
}

// Lookups trim blanks and ignore letter case, and the first match in file order wins. ComNum=1
// comes from the first [ComPort], and the item count of 2 covers only that first section.
TEST(IniLookup, CaseAndBlanksIgnoredFirstMatchWins) {
    TempDir dir;
    IniPtr ini = ReadText(dir, "[ComPort]\nComNum=1\ncomnum=2\n[comport]\nComNum=3\n");
    int value = 0;
    EXPECT_EQ(Ini_GetInt(ini.get(), "  COMPORT ", "\tcomNUM ", &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Ini_SectionExists(ini.get(), " comPORT"), 1);
    EXPECT_EQ(Ini_SectionExists(ini.get(), "Com Port"), 0);
    EXPECT_EQ(Ini_NumberOfItems(ini.get(), "COMPORT"), 2);
    EXPECT_EQ(Ini_NumberOfItems(ini.get(), "Missing"), 0);
    const char* name = nullptr;
    // Out-of-range indices return 0 and set the name to null. Index 0 also fails, so numbering
    // starts at 1.
    EXPECT_EQ(Ini_NthItemName(ini.get(), "ComPort", 3, &name), 0);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(Ini_NthSectionName(ini.get(), 0, &name), 0);
    // A missing item or section gives 0, which is distinct from the negative result for text that
    // is not a number.
    EXPECT_EQ(Ini_GetInt(ini.get(), "ComPort", "ComBaud", &value), 0);
    EXPECT_EQ(Ini_GetInt(ini.get(), "Other", "ComNum", &value), 0);
}

// The first match, comnum, keeps its own spelling and takes -7, and the later COMNUM and comNum
// are removed. A new item goes at the end of its section, and a new section at the end of the
// file. Names passed with blanks are stored trimmed.
TEST(IniPut, ReplacesFirstMatchKeepsItsNameAndRemovesDuplicates) {
    TempDir dir;
    IniPtr ini = ReadText(dir,
                          "[comport]\n;c\ncomnum=1\nComBaud=2\nCOMNUM=3\n comNum = \"4\"\n"
                          "[Language]\nLang=2052\n");
    ASSERT_EQ(Ini_PutInt(ini.get(), "ComPort", "ComNum", -7), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), "ComPort", "ComTimeOut", 100), 0);
    ASSERT_EQ(Ini_PutUInt(ini.get(), "Language", "Lang", static_cast<std::uint32_t>(-1)), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), " LoadPath ", " PacfgFileLoadPath ", "c:\\a b"), 0);
    EXPECT_EQ(WrittenText(dir, ini.get()),
              "[comport]\r\n;c\r\ncomnum = -7\r\nComBaud = 2\r\nComTimeOut = 100\r\n\r\n"
              "[Language]\r\nLang = 4294967295\r\n\r\n"
              "[LoadPath]\r\nPacfgFileLoadPath = \"c:\\\\a b\"\r\n\r\n");
    int value = 0;
    // 4294967295 does not fit an int, so reading it as one fails with a negative result.
    EXPECT_LT(Ini_GetInt(ini.get(), "Language", "Lang", &value), 0);
}

// An item's written form follows its last put: v goes from quoted text to the number 13, and w
// goes from 5 to "x".
TEST(IniPut, StringReplacesNumberAndBack) {
    TempDir dir;
    IniPtr ini = NewIni();
    ASSERT_EQ(Ini_PutString(ini.get(), "S", "v", "12"), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), "S", "w", 5), 0);
    ASSERT_EQ(Ini_PutInt(ini.get(), "S", "v", 13), 0);
    ASSERT_EQ(Ini_PutString(ini.get(), "S", "w", "x"), 0);
    EXPECT_EQ(WrittenText(dir, ini.get()), "[S]\r\nv = 13\r\nw = \"x\"\r\n\r\n");
}

// Quote and backslash get a backslash, tab, LF and CR become \t, \n and \r, and other control
// bytes and 0x7f become \x with two lower-case hex digits. Bytes of 0x80 and above are written
// unchanged.
TEST(IniPut, EscapesControlBytesAndKeepsOtherBytes) {
    TempDir dir;
    IniPtr ini = NewIni();
    const std::string text = "q\"b\\t\tn\nr\r\x01\x1f\x7f \xB2\xCE\xE4\xB8\xAD~";
    ASSERT_EQ(Ini_PutString(ini.get(), "S", "v", text.c_str()), 0);
    EXPECT_EQ(WrittenText(dir, ini.get()),
              "[S]\r\nv = \"q\\\"b\\\\t\\tn\\nr\\r\\x01\\x1f\\x7f \xB2\xCE\xE4\xB8\xAD~\"\r\n\r\n");
    EXPECT_EQ(GetString(ini.get(), "S", "v"), text);
    IniPtr back = ReadText(dir, ReadBytes(dir / "out.ini"));
    EXPECT_EQ(GetString(back.get(), "S", "v"), text);
}

// A backslash before any other byte is dropped and the byte kept. \x turns into a byte only with
// two hex digits after it, so "\x4" gives "x4". A lone backslash at the end is dropped.
TEST(IniGetString, UndoesEscapesAndEmptiesTheBuffer) {
    struct Case {
        const char* stored;
        std::string expected;
    } cases[] = {
        {"a\\\"b", "a\"b"},   {"\\\\x", "\\x"}, {"\\t\\n\\r", "\t\n\r"},
        {"\\x41\\x7E", "A~"}, {"\\q\\[", "q["}, {"\\x4", "x4"},
        {"\\xg1", "xg1"},     {"end\\", "end"}, {"plain", "plain"},
    };
    TempDir dir;
    std::string file = "[S]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "v" + std::to_string(i) + " = \"" + cases[i].stored + "\"\n";
    IniPtr ini = ReadText(dir, file);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetString(ini.get(), "S", ("v" + std::to_string(i)).c_str()), cases[i].expected)
            << cases[i].stored;

    // A missing item returns 0 and leaves the buffer empty, overwriting "junk".
    char buf[8] = "junk";
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "missing", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // A 3-byte buffer holds "pl" and the terminator from "plain".
    EXPECT_EQ(Ini_GetStringIntoBuffer(ini.get(), "S", "v8", buf, 3), 1);
    EXPECT_STREQ(buf, "pl");
}

// Only whole decimal numbers within int range with an optional sign are accepted. On any failure
// the value is left unchanged, which the -99 prefill checks.
TEST(IniGetInt, WholeNumbersOnly) {
    struct Case {
        const char* text;
        int result;
        int value;
    } cases[] = {
        {"12", 1, 12},
        {" -3 ", 1, -3},
        {"+7", 1, 7},
        {"007", 1, 7},
        {"\"42\"", 1, 42},  // a quoted number: the quotes go when read
        {"2147483647", 1, 2147483647},
        {"-2147483648", 1, -2147483647 - 1},
        {"0x10", -1, 0},
        {"1.5", -1, 0},
        {"abc", -1, 0},
        {"12abc", -1, 0},
        {"- 3", -1, 0},
        {"+", -1, 0},
        {"1 2", -1, 0},
        {"2147483648", -1, 0},
        {"-2147483649", -1, 0},
        {"4294967295", -1, 0},
        {"99999999999999999999", -1, 0},
        {"\"\"", -1, 0},  // empty text
    };
    TempDir dir;
    std::string file = "[S]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "v" + std::to_string(i) + " = " + cases[i].text + "\n";
    IniPtr ini = ReadText(dir, file);
    for (size_t i = 0; i < std::size(cases); ++i) {
        int value = -99;
        int result = Ini_GetInt(ini.get(), "S", ("v" + std::to_string(i)).c_str(), &value);
        if (cases[i].result == 1) {
            EXPECT_EQ(result, 1) << cases[i].text;
            EXPECT_EQ(value, cases[i].value) << cases[i].text;
        } else {
            EXPECT_LT(result, 0) << cases[i].text;
            EXPECT_EQ(value, -99) << cases[i].text;
        }
    }
}

// With a null object, puts, read and write all return negative results, and Ini_Dispose is
// expected to return without harm.
TEST(IniNullObject, PutsStoreNothingAndFail) {
    EXPECT_LT(Ini_PutInt(nullptr, "S", "v", 1), 0);
    EXPECT_LT(Ini_PutUInt(nullptr, "S", "v", 1), 0);
    EXPECT_LT(Ini_PutString(nullptr, "S", "v", "x"), 0);
    EXPECT_LT(Ini_ReadFromFile(nullptr, "x.ini"), 0);
    EXPECT_LT(Ini_WriteToFile(nullptr, "x.ini"), 0);
    Ini_Dispose(nullptr);
}

// Name order ignores letter case: sections end up as a, b, C, and within b, X comes before y and
// z.
TEST(IniSorted, NewSectionsAndItemsGoInNameOrder) {
    TempDir dir;
    IniPtr ini = NewIni(1);
    for (const char* s : {"b", "C", "a"})
        for (const char* i : {"y", "X", "z"}) ASSERT_EQ(Ini_PutInt(ini.get(), s, i, 1), 0);
    const char* name = nullptr;
    ASSERT_EQ(Ini_NthSectionName(ini.get(), 1, &name), 1);
    EXPECT_STREQ(name, "a");
    ASSERT_EQ(Ini_NthSectionName(ini.get(), 3, &name), 1);
    EXPECT_STREQ(name, "C");
    ASSERT_EQ(Ini_NthItemName(ini.get(), "b", 1, &name), 1);
    EXPECT_STREQ(name, "X");
}

// Each write test starts from an object holding one item in one section; the result of this put is
// not checked.
class IniWrite : public testing::Test {
  protected:
    IniWrite() : ini_(NewIni()) { Ini_PutInt(ini_.get(), "ComPort", "ComNum", 4); }
    IniPtr ini_;
    TempDir dir_;
};

// The old file is replaced, and the folder afterwards holds only the target.
TEST_F(IniWrite, ReplacesTheOldFileAndLeavesNoTemporaryFile) {
    WriteBytes(dir_ / "quillset.ini", "old");
    ASSERT_EQ(Ini_WriteToFile(ini_.get(), (dir_ / "quillset.ini").c_str()), 0);
    EXPECT_EQ(ReadBytes(dir_ / "quillset.ini"), "[ComPort]\r\nComNum = 4\r\n\r\n");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"quillset.ini"});
}

// Writing over a folder fails and leaves the folder and its content untouched.
TEST_F(IniWrite, TargetIsADirectory) {
    fs::create_directory(dir_ / "quillset.ini");
    WriteBytes(dir_ / "quillset.ini" / "inside", "keep");
    EXPECT_LT(Ini_WriteToFile(ini_.get(), (dir_ / "quillset.ini").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir_ / "quillset.ini"));
    EXPECT_EQ(ReadBytes(dir_ / "quillset.ini" / "inside"), "keep");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"quillset.ini"});
}

TEST_F(IniWrite, MissingFolder) {
    EXPECT_LT(Ini_WriteToFile(ini_.get(), (dir_ / "no" / "quillset.ini").c_str()), 0);
    EXPECT_TRUE(Entries(dir_).empty());
}

// The test is skipped when the process can still write to a folder without its write bit.
// Otherwise the failed write must leave the old file and no new entries; TempDir restores the
// permissions afterwards.
TEST_F(IniWrite, ReadOnlyFolder) {
    const std::string old = "[ComPort]\r\nComNum = 1\r\n\r\n";
    WriteBytes(dir_ / "quillset.ini", old);
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (access(dir_.path().c_str(), W_OK) == 0) GTEST_SKIP() << "permissions not enforced here";
    EXPECT_LT(Ini_WriteToFile(ini_.get(), (dir_ / "quillset.ini").c_str()), 0);
    EXPECT_EQ(ReadBytes(dir_ / "quillset.ini"), old);
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"quillset.ini"});
}

// The folder stays writable, yet the write must fail and keep the old bytes because the file
// itself is read-only.
TEST_F(IniWrite, WriteProtectedFile) {
    const std::string old = "[ComPort]\r\nComNum = 1\r\n\r\n";
    WriteBytes(dir_ / "quillset.ini", old);
    fs::permissions(dir_ / "quillset.ini", fs::perms::owner_read);
    if (access((dir_ / "quillset.ini").c_str(), W_OK) == 0)
        GTEST_SKIP() << "permissions not enforced here";
    EXPECT_LT(Ini_WriteToFile(ini_.get(), (dir_ / "quillset.ini").c_str()), 0);
    EXPECT_EQ(ReadBytes(dir_ / "quillset.ini"), old);
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"quillset.ini"});
}

}  // namespace
