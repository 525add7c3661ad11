// The English localisation of every text the language file reaches, in-process on the real
// panel file and language file of the build.
#include "localize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qd57.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;

// Checks the English localisation in-process. A fixture starts the run-time engine once per suite
// and loads the main, setup and calculator panels fresh for each test. Panels::texts flattens
// every panel text into "owner.field = text" lines, and HasChinese scans those lines for CJK code
// points. One test needs many Chinese texts before LocalizePanel and none after it. Another feeds
// malformed files, a missing path and a folder, and needs a negative result with unchanged texts.
// The last checks that a hand-written file with the signed magic is taken and that the built file
// carries the same line.
const std::string kUir = std::string(QD57_DIST_DIR) + "/QD57.uir";
const std::string kLwl = std::string(QD57_DIST_DIR) + "/EN_US.lwl";

// CJK ideographs, CJK punctuation and full-width forms, decoded from UTF-8.
bool HasChinese(const std::string& s) {
    // Decodes UTF-8 from the lead byte: 0xF0 and above keeps 3 bits over 4 bytes, 0xE0 keeps 4
    // bits over 3, 0xC0 keeps 5 bits over 2, and anything lower counts as one byte. Example: E4 B8
    // AD gives 4, then 0x138, then 0x4E2D, which falls inside 0x3400 to 0x9FFF.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp = c;
        size_t len = 1;
        if (c >= 0xF0)
            cp = c & 0x07, len = 4;
        else if (c >= 0xE0)
            cp = c & 0x0F, len = 3;
        else if (c >= 0xC0)
            cp = c & 0x1F, len = 2;
        // The bound on i + k stops at the string's end, so a sequence cut short gives a partial
        // code point instead of a read past the buffer; i still advances by len, which ends the
        // outer loop.
        for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += len;
        if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x9FFF) ||
            (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF))
            return true;
    }
    return false;
}

// The panels the configurator localises, loaded fresh: the main panel (with its pages, its two
// test panels and its menu bar), the setup panel and the calculator's panel.
struct Panels {
    int main = 0, setup = 0, profile = 0;
    // Panels 3 and 2 are loaded as children of the main panel, and only the three top-level
    // handles are kept. A failed load leaves a non-positive handle, which SetUp rejects and the
    // destructor skips.
    Panels() {
        main = LoadPanel(0, kUir.c_str(), 6);
        LoadPanel(main, kUir.c_str(), 3);
        LoadPanel(main, kUir.c_str(), 2);
        setup = LoadPanel(0, kUir.c_str(), 5);
        profile = LoadPanel(0, kUir.c_str(), 4);
    }
    ~Panels() {
        for (int p : {main, setup, profile})
            if (p > 0) DiscardPanel(p);
    }
    std::vector<int> all() const { return {main, setup, profile}; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int p : all())
            for (const PanelText& s : GetPanelTexts(p))
                out.push_back(s.owner + "." + s.field + " = " + s.text);
        return out;
    }
};

class Localize : public ::testing::Test {
  protected:
    // Runs once before any fixture is built, so the engine and the program's callbacks are in
    // place when Panels loads from the panel file.
    static void SetUpTestSuite() {
        ASSERT_EQ(InitRunTimeEngine(0, nullptr, quillon::kCallbacks), 1);
    }
    void SetUp() override {
        ASSERT_GT(panels_.main, 0);
        ASSERT_GT(panels_.setup, 0);
        ASSERT_GT(panels_.profile, 0);
    }
    Panels panels_;
};

TEST_F(Localize, EnglishReachesEveryText) {
    const std::vector<std::string> chinese = panels_.texts();
    size_t withChinese = 0;
    for (const std::string& t : chinese) withChinese += HasChinese(t) ? 1 : 0;
    // Guards against a vacuous pass: if the panel file were already English, finding no Chinese
    // afterwards would prove nothing.
    ASSERT_GT(withChinese, 50u) << "the panel file should be Chinese to begin with";

    for (int p : panels_.all()) EXPECT_EQ(LocalizePanel(p, kLwl.c_str()), 0);
    for (const std::string& t : panels_.texts()) EXPECT_FALSE(HasChinese(t)) << t;
}

TEST_F(Localize, FileThatIsNoLanguageFileChangesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("qd57-lwl-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string english = std::string(R"("English")");
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"wrong magic",
         "[LWCVI Language Resource File]\r\nVersion = 1\r\nMagic = 12345\r\n\r\n"
         "[SETUP]\r\nTitle = " +
             english + "\r\n"},
        {"no version",
         "[LWCVI Language Resource File]\r\nMagic = -1395807027\r\n\r\n"
         "[SETUP]\r\nTitle = " +
             english + "\r\n"},
        {"magic 0xABCDACCD",
         "[LWCVI Language Resource File]\r\nVersion = 1\r\nMagic = -1412584243\r\n\r\n"
         "[SETUP]\r\nTitle = " +
             english + "\r\n"},
        {"magic unsigned",
         "[LWCVI Language Resource File]\r\nVersion = 1\r\nMagic = 2899160269\r\n\r\n"
         "[SETUP]\r\nTitle = " +
             english + "\r\n"},
        {"no header", "[SETUP]\r\nTitle = " + english + "\r\n"},
        {"empty", ""},
    };
    // The texts are taken once, before all the bad files are applied. The final comparison shows
    // that no refused file localised even part of a panel.
    const std::vector<std::string> before = panels_.texts();
    for (const auto& c : cases) {
        const fs::path file = dir / "bad.lwl";
        std::ofstream(file, std::ios::binary) << c.text;
        EXPECT_LT(LocalizePanel(panels_.setup, file.c_str()), 0) << c.name;
    }
    EXPECT_LT(LocalizePanel(panels_.main, (dir / "missing.lwl").c_str()), 0);
    EXPECT_LT(LocalizePanel(panels_.main, dir.c_str()), 0);  // a folder cannot be read
    EXPECT_EQ(panels_.texts(), before);
    fs::remove_all(dir);
}

// A language file written by hand with the magic number 0xACCDACCD (as a signed 32-bit
// decimal) is taken; the built one carries the same number.
TEST_F(Localize, MagicNumberIsACCDACCD) {
    const fs::path dir =
        fs::temp_directory_path() / ("qd57-lwl-magic-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "hand.lwl";
    std::ofstream(file, std::ios::binary)
        << "[LWCVI Language Resource File]\r\nVersion = 1\r\nMagic = -1395807027\r\n\r\n"
           "[SETUP]\r\nTitle = \"Hand written\"\r\n";
    EXPECT_EQ(LocalizePanel(panels_.setup, file.c_str()), 0);
    char title[256] = {};
    GetPanelAttribute(panels_.setup, ATTR_TITLE, title, sizeof title);
    EXPECT_STREQ(title, "Hand written");
    fs::remove_all(dir);

    std::ifstream built(kLwl, std::ios::binary);
    std::string line, magic;
    // Keeps the last line that begins with "Magic". The expected value ends in '\r' because
    // getline splits only on '\n' and the file uses CR LF.
    while (std::getline(built, line))
        if (line.rfind("Magic", 0) == 0) magic = line;
    EXPECT_EQ(magic, "Magic = -1395807027\r");
}

}  // namespace

// Selects Qt's offscreen platform before any test loads a panel, so the run needs no display.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
