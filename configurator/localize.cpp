/*
 * Checks that the file is a language file by its header section, a magic number and a version,
 * then reads the unescaped text the file holds for each panel text slot, keeping only the slots it
 * finds. It hands the found texts to SetPanelTexts with a locale taken from the file name. The INI
 * object is disposed on every path once it exists.
 */
#include "localize.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ini.h"
#include "ui/ui.h"

namespace {

constexpr const char* kHeader = "LWCVI Language Resource File";
constexpr int kMagic = -1395807027;  // 0xACCDACCD as a signed 32-bit number

// The version only has to be present and read as an integer; its value is not checked.
bool IsLanguageFile(IniText ini) {
    int magic = 0, version = 0;
    return Ini_SectionExists(ini, kHeader) == 1 && Ini_GetInt(ini, kHeader, "Magic", &magic) == 1 &&
           magic == kMagic && Ini_GetInt(ini, kHeader, "Version", &version) == 1;
}

}  // namespace

int LocalizePanel(int panel, const char* languageFile) {
    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    // A null path, a failed read or a wrong header all give kIniErrIo, and nothing reaches
    // SetPanelTexts.
    if (!languageFile || Ini_ReadFromFile(ini, languageFile) != 0 || !IsLanguageFile(ini)) {
        Ini_Dispose(ini);
        return kIniErrIo;
    }
    std::vector<PanelText> texts;  // those the file has
    for (PanelText& slot : GetPanelTexts(panel)) {
        const char* raw = nullptr;
        if (Ini_GetRawString(ini, slot.owner.c_str(), slot.field.c_str(), &raw) != 1 || !raw)
            continue;
        // The unescaped text is never longer than the stored one.
        std::string text(std::strlen(raw) + 1, '\0');
        Ini_GetStringIntoBuffer(ini, slot.owner.c_str(), slot.field.c_str(), text.data(),
                                text.size());
        // The buffer was sized from the raw length plus one, so this trims it back to the text up
        // to its terminating NUL.
        text.resize(std::strlen(text.c_str()));
        slot.text = std::move(text);
        texts.push_back(std::move(slot));
    }
    Ini_Dispose(ini);
    // The file is named for its language ("EN_US.lwl" localises to en_US).
    std::string locale = std::filesystem::path(languageFile).stem().string();
    // A stem without '_' is lowercased whole.
    for (size_t i = 0; i < locale.size() && locale[i] != '_'; ++i)
        locale[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(locale[i])));
    SetPanelTexts(texts, locale.c_str());
    return 0;
}
