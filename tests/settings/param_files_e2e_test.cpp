// Parameter files through the real program: loads of files made here, saves compared byte for
// byte, files of every awkward length, files that cannot be opened, and the stored paths.
#include <cstdint>
#include <sstream>

#include "settings_common.h"

namespace settings_test {
namespace {

std::string Pattern(size_t n, unsigned mul, unsigned add) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * mul + add) & 0xFF);
    return s;
}

std::string WithCrLf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The image as the program keeps it, byte k being the low (even k) or high byte of entry k/2.
struct Image {
    std::string bytes = std::string(1200, '\0');
    void load(const std::string& file) {
        for (size_t k = 0; k < file.size() && k < bytes.size(); ++k) bytes[k] = file[k];
    }
};

TEST(ParameterFiles, LoadSaveRoundTripsAndOddFiles) {
    TempDir tmp("qd57-params");
    const fs::path work = PrepareWorkDir(tmp);
    const fs::path in = tmp / "in";
    const fs::path out = tmp / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    // A settings file that nothing marks changed: stored paths must not reach it.
    const std::string ini = "[ComPort]\r\nComBaud = 19200\r\n";
    WriteBytes(work / "quillset.ini", ini);

    const std::string crlfImage = Pattern(1200, 5, 10);
    ASSERT_NE(crlfImage.find('\n'), std::string::npos);
    const std::string longFile = Pattern(1300, 17, 9);
    ASSERT_NE(WithCrLf(longFile).size(), 1200u);
    const std::string cutCrLf =
        WithCrLf(crlfImage).substr(0, 1203);  // over-long, but no 1200 undone
    ASSERT_GT(cutCrLf.size(), 1200u);

    struct Step {
        const char* name;
        std::string file;  // loaded, then the image saved and compared
        std::string expectLoaded;
    };
    const std::vector<Step> steps = {
        {"full", Pattern(1200, 7, 3), Pattern(1200, 7, 3)},
        {"400 bytes", Pattern(400, 11, 5), Pattern(400, 11, 5)},
        {"empty", "", ""},
        {"odd length", Pattern(401, 13, 1), Pattern(401, 13, 1)},
        {"over-long", longFile, longFile.substr(0, 1200)},
        {"CR LF translated", WithCrLf(crlfImage), crlfImage},
        {"over-long with CR LF", cutCrLf, cutCrLf.substr(0, 1200)},
    };

    std::ostringstream script;
    Image image;
    std::vector<std::string> expectedSaves;
    for (size_t i = 0; i < steps.size(); ++i) {
        const fs::path file = in / ("f" + std::to_string(i) + ".ovset");
        WriteBytes(file, steps[i].file);
        script << "answer file " << file.string() << "\npress 6 11\n"
               << "answer file " << (out / (std::to_string(i) + ".ovset")).string()
               << "\npress 6 12\n";
        image.load(steps[i].expectLoaded);
        expectedSaves.push_back(image.bytes);
    }
    // Saving again without a change gives the same bytes; a file that cannot be opened changes
    // nothing; a save into a missing folder leaves no file.
    const fs::path again = out / "again.ovset";
    const fs::path missing = in / "missing.ovset";
    const fs::path noFolder = tmp / "no-folder" / "x.ovset";
    script << "answer file " << again.string() << "\npress 6 12\n"
           << "answer file " << missing.string() << "\npress 6 11\n"
           << "answer file " << in.string() << "\npress 6 11\n"
           << "answer file " << noFolder.string() << "\npress 6 12\n"
           << "answer file " << (out / "after.ovset").string() << "\npress 6 12\n"
           << "answer file cancel\npress 6 11\n"
           << "print 6 2\nclose 6\n";

    const RunResult r = RunQuillon(tmp, work, script.str());
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;

    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(ReadFileText(out / (std::to_string(i) + ".ovset")), expectedSaves[i])
            << steps[i].name;
    EXPECT_EQ(ReadFileText(again), expectedSaves.back());
    EXPECT_EQ(ReadFileText(out / "after.ovset"), expectedSaves.back());
    EXPECT_FALSE(fs::exists(noFolder.parent_path()));
    // no temporary file left beside the saved ones
    size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, steps.size() + 2);

    ExpectInOrder(r.stdoutLines,
                  {"dialog file \"从硬盘读取参数文件\" \"*.ovset\" \"c:\\\"",
                   "dialog file \"保存参数文件至硬盘\" \"*.ovset\" \"c:\\\"",
                   "6 2 [0] = Saving parameter file " + noFolder.string() +
                       " failed: No such file or directory",
                   "6 2 [1] = Cannot read parameter file " + in.string() + ": Is a directory",
                   "6 2 [2] = Cannot read parameter file " + missing.string() +
                       ": No such file or directory"},
                  "console");
    EXPECT_EQ(ReadFileText(work / "quillset.ini"), ini);
}

// A path equal to the dialog's start-up default is not stored; another one is, and the next
// start opens the dialog there.
TEST(ParameterFiles, ChosenPathsInTheSettingsFile) {
    TempDir tmp("qd57-params");
    const fs::path work = PrepareWorkDir(tmp);
    fs::create_directories(tmp / "c" / "qd57");
    WriteBytes(tmp / "c" / "qd57" / "in.ovset", Pattern(1200, 3, 1));
    WriteBytes(work / "quillset.ini", "[Language]\r\nLang = 2052\r\n");

    const RunResult first = RunQuillon(tmp, work,
                                       "answer file c:\\\npress 6 12\n"
                                       "answer file C:\\qd57\\in.ovset\npress 6 11\n"
                                       "close 6\n");
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    EXPECT_EQ(ReadFileText(work / "quillset.ini"),
              "[Language]\r\nLang = 2052\r\n\r\n"
              "[LoadPath]\r\nPacfgFileLoadPath = \"C:\\\\qd57\\\\in.ovset\"\r\n\r\n");

    const RunResult second = RunQuillon(
        tmp, work, "answer file cancel\npress 6 11\nanswer file cancel\npress 6 12\nclose 6\n");
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    ExpectInOrder(second.stdoutLines,
                  {"dialog file \"从硬盘读取参数文件\" \"*.ovset\" \"C:\\qd57\\in.ovset\"",
                   "dialog file \"保存参数文件至硬盘\" \"*.ovset\" \"c:\\\""},
                  "dialogs");
}

}  // namespace
}  // namespace settings_test
