// Settings file "quillset.ini": read and applied at start-up, changed by the port commits and
// the language menu, written back at the close when something marked it changed.
#include "settings.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callbacks.h"
#include "localize.h"
#include "profileCalc.h"
#include "qd57.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace quillon {

// Null until LoadIniFile builds it, and null again after a failed read or CloseIniFile.
IniText IniHandle = nullptr;
// Set to 1 by ApplyLanguage, IniChange and MenuIniChange, and reset by LoadIniFile. CloseIniFile
// writes the file only while it is 1.
int IniDirty = 0;
// Filled by LoadIniFile. CloseIniFile writes back to the same name.
char IniFileName[260] = "";
// 0 until ApplyLanguage sets it from the file's Lang item or the install language.
int LangId = 0;
int BannerBitmap = 0;
// Start-up defaults, replaced by ApplyPath when the file has the matching item (at most 260 bytes
// including the terminator).
char SaveDir[260] = "c:\\";
char LoadDir[260] = "c:\\";

namespace {

constexpr const char* kIniFile = "quillset.ini";
constexpr const char* kLanguageFile = "EN_US.lwl";
constexpr const char* kBannerFile = "BannerNOLOGO787x100.png";
constexpr int kBannerCtrl = 21;
constexpr int kMenuEnglish = 8;
constexpr int kMenuChinese = 9;
constexpr int kLangEnglish = 0x409;
constexpr int kLangChinese = 0x804;

// RTU page controls and the items of section ComPort that keep them, with the value that
// stands in for a text that is not a whole number.
struct PortItem {
    int control;
    const char* item;
    int fallback;
};
// fallback is used when an item is present but Ini_GetInt does not return 1. For example, ComBaud
// holding a non-number puts 38400 into control 5.
constexpr PortItem kPortItems[] = {
    {2, "ComNum", 1},   {5, "ComBaud", 38400},  {3, "ComStopBit", 1},
    {4, "ComCheck", 0}, {7, "ComTimeOut", 100},
};

// Three ids count as Chinese here: they check the Chinese menu item and skip localizing the
// panels.
bool IsChinese(int lang) { return lang == 0x804 || lang == 0x404 || lang == 0xC04; }

// Exactly one of the two language items stays checked.
void SetLanguageMarks(bool chinese) {
    SetMenuBarAttribute(MenuBarHandle, kMenuChinese, ATTR_CHECKED, chinese ? 1 : 0);
    SetMenuBarAttribute(MenuBarHandle, kMenuEnglish, ATTR_CHECKED, chinese ? 0 : 1);
}

// Names handed out by the settings object die with its next change: keep copies.
std::vector<std::string> ItemNames(const char* section) {
    std::vector<std::string> names;
    const int count = Ini_NumberOfItems(IniHandle, section);
    for (int n = 1; n <= count; ++n) {
        const char* name = nullptr;
        if (Ini_NthItemName(IniHandle, section, n, &name) == 1 && name) names.emplace_back(name);
    }
    return names;
}

// Only items that are both in the file and in kPortItems touch a control, so a missing item leaves
// the panel's own value.
void ApplyComPort() {
    for (const std::string& name : ItemNames("ComPort"))
        for (const PortItem& p : kPortItems) {
            if (name != p.item) continue;
            int value = 0;
            if (Ini_GetInt(IniHandle, "ComPort", p.item, &value) != 1) value = p.fallback;
            SetCtrlVal(RTUPageHandle, p.control, value);
        }
}

// When several Lang items read as integers, the last one wins. With none, the install language is
// used.
void ApplyLanguage() {
    bool chosen = false;
    for (const std::string& name : ItemNames("Language")) {
        int value = 0;
        if (name == "Lang" && Ini_GetInt(IniHandle, "Language", "Lang", &value) == 1) {
            LangId = value;
            chosen = true;
        }
    }
    if (!chosen) LangId = GetInstallLanguage();

    // A Chinese id leaves the panels as built. Any other id loads their texts from the language
    // file.
    if (IsChinese(LangId)) {
        SetLanguageMarks(true);
    } else {
        SetLanguageMarks(false);
        LocalizePanel(MainHandle, kLanguageFile);
        LocalizePanel(SetupHandle, kLanguageFile);
        LocalizePanel(ProfileHandle, kLanguageFile);
    }
    if (GetBitmapFromFile(kBannerFile, &BannerBitmap) == 0)
        SetCtrlBitmap(MainHandle, kBannerCtrl, 0, BannerBitmap);

    // The chosen id is always stored and marked changed. A language that came from the install
    // language is therefore written to the file at close.
    Ini_PutUInt(IniHandle, "Language", "Lang", static_cast<std::uint32_t>(LangId));
    IniDirty = 1;
}

void ApplyPath(const char* section, const char* item, char* target) {
    for (const std::string& name : ItemNames(section))
        if (name == item) Ini_GetStringIntoBuffer(IniHandle, section, item, target, 260);
}

}  // namespace

// The first read passes no buffer and only asks for the size; the second read fills a buffer of
// that size. A failure of either read reports the error and gives English.
int GetInstallLanguage() {
    static const char* const kKey = "SYSTEM\\CurrentControlSet\\Control\\Nls\\Language";
    unsigned int size = 0;
    int r = RegReadString(REGKEY_HKLM, kKey, "InstallLanguage", nullptr, 0, &size);
    if (r < 0) {
        ConsoleLine(GetGeneralErrorString(r));
        return kLangEnglish;
    }
    // A reported size of 0 still gets a one-byte block, so malloc never receives 0.
    auto* buffer = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!buffer) {
        ConsoleLine("Out of memory while reading the install language.");
        return kLangEnglish;
    }
    r = RegReadString(REGKEY_HKLM, kKey, "InstallLanguage", buffer, size, &size);
    if (r < 0) {
        ConsoleLine(GetGeneralErrorString(r));
        std::free(buffer);
        return kLangEnglish;
    }
    // Four hexadecimal digits, most significant first; anything else counts as English.
    int lang = 0;
    // Example: the text "0804" gives ((0*16+8)*16+0)*16+4 = 0x804. "04G9" stops at 'G' and gives
    // 0x409.
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(buffer[i]);
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) {
            lang = kLangEnglish;
            break;
        }
        lang = lang * 16 + digit;
    }
    std::free(buffer);
    return lang;
}

// Section names are copied before any apply step runs, because ApplyLanguage changes the object.
// Unknown sections are ignored, and a name that appears twice is applied twice.
int ApplyIniSettings() {
    std::vector<std::string> sections;
    const int count = Ini_NumberOfSections(IniHandle);
    for (int n = 1; n <= count; ++n) {
        const char* name = nullptr;
        if (Ini_NthSectionName(IniHandle, n, &name) == 1 && name) sections.emplace_back(name);
    }
    for (const std::string& section : sections) {
        if (section == "ComPort")
            ApplyComPort();
        else if (section == "Language")
            ApplyLanguage();
        else if (section == "SavePath")
            ApplyPath("SavePath", "PacfgFileSavePath", SaveDir);
        else if (section == "LoadPath")
            ApplyPath("LoadPath", "PacfgFileLoadPath", LoadDir);
    }
    return 0;
}

// Returns 0 on every path; failures show only as a popup. An older object is disposed first, so
// calling this again does not keep two objects.
int LoadIniFile() {
    // An error while testing counts as present: the read then decides.
    if (FileExists(kIniFile, nullptr) == 0) return 0;
    std::strcpy(IniFileName, kIniFile);
    if (IniHandle) {
        Ini_Dispose(IniHandle);
        IniHandle = nullptr;
    }
    IniDirty = 0;
    IniHandle = Ini_New(0);
    if (!IniHandle) {
        MessagePopup("Inifile", "Error allocating memory for Inifile");
        return 0;
    }
    if (Ini_ReadFromFile(IniHandle, IniFileName) != 0) {
        MessagePopup("Inifile", "Error reading Inifile");
        // Without the object nothing is stored and the unreadable file is never overwritten.
        Ini_Dispose(IniHandle);
        IniHandle = nullptr;
        return 0;
    }
    ApplyIniSettings();
    return 0;
}

// Only commits count. The control's value goes under its ComPort item, while any other control
// still marks the file changed.
int IniChange(int, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    for (const PortItem& p : kPortItems)
        if (p.control == control) {
            int value = 0;
            GetCtrlVal(RTUPageHandle, control, &value);
            Ini_PutInt(IniHandle, "ComPort", p.item, value);
        }
    IniDirty = 1;
    return 0;
}

// Every menu item routed here marks the file changed. Only the two language items store an id, and
// this call neither changes LangId nor relocalizes the panels.
void MenuIniChange(int, int menuItem, void*, int) {
    if (menuItem == kMenuEnglish || menuItem == kMenuChinese) {
        const bool chinese = menuItem == kMenuChinese;
        SetLanguageMarks(chinese);
        Ini_PutInt(IniHandle, "Language", "Lang", chinese ? kLangChinese : kLangEnglish);
    }
    IniDirty = 1;
}

// The object is disposed and nulled, so a second call writes and frees nothing.
void CloseIniFile() {
    if (IniHandle && IniDirty == 1) Ini_WriteToFile(IniHandle, IniFileName);
    if (IniHandle) {
        Ini_Dispose(IniHandle);
        IniHandle = nullptr;
    }
}

}  // namespace quillon
