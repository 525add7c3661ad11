// The save-to-disk and read-from-disk buttons and the parameter-file format.
#include "param_files.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks.h"
#include "files/paths.h"
#include "files/whole_file.h"
#include "qd57.h"
#include "register_image.h"
#include "settings.h"
#include "ui/ui.h"

namespace quillon {

char ParamFilePath[260] = "";

namespace {

constexpr const char* kPattern = "*.ovset";
constexpr const char* kTypeList = "datafile";

// Entries from the bytes of a file: an even byte is an entry's low byte, an odd byte its high
// byte, so that the last entry of an odd-length file takes only its low byte.
void StoreBytes(const unsigned char* bytes, size_t count, std::uint16_t* image) {
    for (size_t k = 0; k < count && k < static_cast<size_t>(kParamFileBytes); ++k) {
        std::uint16_t& e = image[k / 2];
        if (k % 2 == 0)
            e = static_cast<std::uint16_t>((e & 0xFF00) | bytes[k]);
        else
            e = static_cast<std::uint16_t>((e & 0x00FF) | (bytes[k] << 8));
    }
}

// A file layer that translates line ends writes CR LF for every LF byte of the image.
std::vector<unsigned char> UndoCrLf(const std::vector<unsigned char>& in) {
    std::vector<unsigned char> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
        out.push_back(in[i]);
    }
    return out;
}

bool ChooseFile(const char* defaultDir, const char* title, int button) {
    return FileSelectPopup(defaultDir, kPattern, kTypeList, title, button, 0, 0, 1, 0,
                           ParamFilePath) != VAL_NO_FILE_SELECTED;
}

// The settings object keeps a newly chosen path for the next start; the start-up default is
// what it is compared with.
void RememberPath(const char* startDir, const char* section, const char* item) {
    if (std::strcmp(ParamFilePath, startDir) != 0)
        Ini_PutString(IniHandle, section, item, ParamFilePath);
}

}  // namespace

int WriteParameterFile(const std::string& path, const std::uint16_t* image, std::string* why) {
    char bytes[kParamFileBytes];
    for (int i = 0; i < kImageSize; ++i) {
        bytes[2 * i] = static_cast<char>(image[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(image[i] >> 8);
    }
    if (qd57::ReplaceFileAtomically(path, std::string_view(bytes, sizeof bytes), why) != 0)
        return -1;
    return 0;
}

int ReadParameterFile(const std::string& path, std::uint16_t* image, std::string* why) {
    // A translated file holds at most one CR per image byte: twice the size is all it can take.
    std::string data;
    if (qd57::ReadRegularFile(path, 2 * kParamFileBytes + 1, &data, why) != 0) return -1;
    std::vector<unsigned char> bytes(data.begin(), data.end());
    if (bytes.size() > static_cast<size_t>(kParamFileBytes)) {
        std::vector<unsigned char> undone = UndoCrLf(bytes);
        if (undone.size() == static_cast<size_t>(kParamFileBytes)) bytes = std::move(undone);
    }
    StoreBytes(bytes.data(), bytes.size(), image);
    return 0;
}

int SaveToDisk(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (!ChooseFile(SaveDir, "保存参数文件至硬盘", VAL_SAVE_BUTTON)) return 0;
    RememberPath(SaveDir, "SavePath", "PacfgFileSavePath");
    std::string why;
    if (WriteParameterFile(qd57::MapWindowsPath(ParamFilePath), RegImage, &why) != 0)
        ConsoleLine(
            ("Saving parameter file " + std::string(ParamFilePath) + " failed: " + why).c_str());
    return 0;
}

int LoadFromDisk(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (!ChooseFile(LoadDir, "从硬盘读取参数文件", VAL_SELECT_BUTTON)) return 0;
    RememberPath(LoadDir, "LoadPath", "PacfgFileLoadPath");
    std::string why;
    if (ReadParameterFile(qd57::MapWindowsPath(ParamFilePath), RegImage, &why) != 0) {
        ConsoleLine(
            ("Cannot read parameter file " + std::string(ParamFilePath) + ": " + why).c_str());
        return 0;
    }
    HoldLoadedImage();
    ShowAllReg();
    return 0;
}

}  // namespace quillon
