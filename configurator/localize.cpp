#include "localize.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "ini.h"
#include "model.h"

namespace {

constexpr const char* kHeader = "LWCVI Language Resource File";
constexpr int kMagic = -1395807027;  // 0xACCDACCD as a signed 32-bit number

bool IsLanguageFile(IniText ini) {
    int magic = 0, version = 0;
    return Ini_SectionExists(ini, kHeader) == 1 && Ini_GetInt(ini, kHeader, "Magic", &magic) == 1 &&
           magic == kMagic && Ini_GetInt(ini, kHeader, "Version", &version) == 1;
}

}  // namespace

int LocalizePanel(int panel, const char* languageFile) {
    IniText ini = Ini_New(0);
    if (!ini) return kIniErrNoMemory;
    if (!languageFile || Ini_ReadFromFile(ini, languageFile) != 0 || !IsLanguageFile(ini)) {
        Ini_Dispose(ini);
        return kIniErrIo;
    }
    for (const qd57::ui::TextSlot& slot : qd57::ui::CollectTexts(panel)) {
        const char* raw = nullptr;
        if (Ini_GetRawString(ini, slot.owner.c_str(), slot.field.c_str(), &raw) != 1 || !raw)
            continue;
        // The unescaped text is never longer than the stored one.
        std::string text(std::strlen(raw) + 1, '\0');
        Ini_GetStringIntoBuffer(ini, slot.owner.c_str(), slot.field.c_str(), text.data(), text.size());
        text.resize(std::strlen(text.c_str()));
        qd57::ui::ApplyText(slot, text);
    }
    Ini_Dispose(ini);
    // The file is named for its language ("EN_US.lwl" localises to en_US).
    std::string locale = std::filesystem::path(languageFile).stem().string();
    for (size_t i = 0; i < locale.size() && locale[i] != '_'; ++i)
        locale[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(locale[i])));
    qd57::ui::UseLanguage(locale);
    return 0;
}
