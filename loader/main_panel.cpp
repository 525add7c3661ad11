#include "main_panel.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/filelayer.h"
#include "files/paths.h"
#include "files/whole_file.h"
#include "loader_state.h"
#include "ui/ui.h"

namespace orvane {

namespace {

constexpr int kPropLineSize = 260;
constexpr int kMaxPropLineRead = 256;
// The longest path that a load gives back whole: a line is read back up to 256 characters, of
// which "hexFileName=" takes 12. A longer one, stored, would name another file at the next start.
constexpr int kMaxPathStored = kMaxPropLineRead - 12;
constexpr const char* kPathKey = "hexFileName=";
constexpr const char* kPortKey = "defaultPorts=";
constexpr const char* kDefaultPath = "C:\\";

int AutoSector = 0;
int SectorArrayHandle = 0;
char LoaderTitleBuffer[1024] = "Orvane Loader - Build ver ";
int PropFile = -1;
// Set when a properties file exists but cannot be read: the defaults then used must not take
// the place of the user's path and port at exit.
bool KeepPropertiesFile = false;
char PropLine[kPropLineSize];
char PortDigits[20];

// Index of the first character after the last '=' in the first n characters of PropLine; 0
// when the line has no '=' (the whole line is the value).
int ValueStart(int n) {
    for (int i = n - 1; i >= 0; --i)
        if (PropLine[i] == '=') return i + 1;
    return 0;
}

void UseDefaultPort() {
    PortNumber = 1;
    std::strcpy(PortDigits, "1");
}

}  // namespace

void ClearLineBuf() { std::memset(PropLine, 0, sizeof PropLine); }

void PortToDigits(unsigned port) {
    PortDigits[0] = static_cast<char>('0' + port / 10);
    PortDigits[1] = static_cast<char>('0' + port % 10);
}

int LoadProperties() {
    PropFile = CVI_OpenFile(kPropertiesFile, VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_BINARY);
    // A write-protected file still gives the user's path and port; the save leaves it as it is.
    if (PropFile == FMTIO_ACCESS_DENIED)
        PropFile = CVI_OpenFile(kPropertiesFile, VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_BINARY);
    ClearLineBuf();
    int n = PropFile < 0 ? -2 : ReadLine(PropFile, PropLine, kMaxPropLineRead);
    KeepPropertiesFile = (PropFile < 0 && PropFile != FMTIO_NOT_FOUND) || n == -1;
    if (n < 0) {  // no file, an empty one, or one that cannot be read
        CopyString(FirmwarePath, 0, kDefaultPath, 0, -1);
        UseDefaultPort();
        return 0;
    }
    CopyString(FirmwarePath, 0, PropLine, ValueStart(n), -1);

    ClearLineBuf();
    n = ReadLine(PropFile, PropLine, kMaxPropLineRead);
    if (n < 0) {
        UseDefaultPort();
        return 0;
    }
    CopyString(PortDigits, 0, PropLine, ValueStart(n), static_cast<int>(sizeof PortDigits) - 1);
    PortNumber = static_cast<int>(std::strtoul(PortDigits, nullptr, 10));
    return 0;
}

void InitMainPanel() {
    std::strcat(LoaderTitleBuffer, kLoaderVersion);
    SetPanelAttribute(LoaderPanelHandle, ATTR_TITLE, LoaderTitleBuffer);
    SetCtrlAttribute(LoaderPanelHandle, PathDisplay, ATTR_CTRL_VAL, FirmwarePath);
    SetCtrlIndex(LoaderPanelHandle, PortSelect, PortNumber - 1);  // no item: keeps the default
    SectorArrayHandle = GetCtrlArrayFromResourceID(LoaderPanelHandle, kSectorArrayId);
    GetCtrlVal(LoaderPanelHandle, AutoSectorBox, &AutoSector);
    SetCtrlArrayAttribute(SectorArrayHandle, ATTR_DIMMED, AutoSector != 0 ? 1 : 0);
}

void SaveProperties() {
    if (PropFile >= 0) CVI_CloseFile(PropFile);
    PropFile = -1;
    if (KeepPropertiesFile) return;

    std::string text;
    ClearLineBuf();
    CopyString(PropLine, 0, kPathKey, 0, -1);
    const char* path = StringLength(FirmwarePath) <= kMaxPathStored ? FirmwarePath : kDefaultPath;
    CopyString(PropLine, StringLength(kPathKey), path, 0, -1);
    text.append(PropLine, static_cast<std::size_t>(StringLength(PropLine))).push_back('\n');

    ClearLineBuf();
    CopyString(PropLine, 0, kPortKey, 0, -1);
    GetCtrlVal(LoaderPanelHandle, PortSelect, &PortNumber);
    PortToDigits(static_cast<unsigned>(PortNumber));
    CopyString(PropLine, StringLength(kPortKey), PortDigits, 0, 2);
    text.append(PropLine, static_cast<std::size_t>(StringLength(PropLine))).push_back('\n');

    // The lines go to the companion, which then takes the file's place in one rename: a save
    // that fails leaves the old file (and no companion), and a write-protected file is kept.
    const std::string companion = std::strrchr(kPropertiesTmpFile, '\\') + 1;
    qd57::ReplaceFileAtomically(qd57::MapWindowsPath(kPropertiesFile), text, nullptr, companion);
}

int panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == EVENT_CLOSE) {
        SaveProperties();
        QuitUserInterface(0);
    }
    return 0;
}

int Selctfile(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2) {
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(LoaderPanelHandle, FileTypeSelect, &FileType);
    const char* spec = FileType == 1 ? "*.ehex" : "*.hex";
    int result = FileSelectPopup(FirmwarePath, spec, spec, "Select firmware", VAL_SELECT_BUTTON, 0,
                                 0, 1, 0, FirmwarePath);
    if (result == VAL_EXISTING_FILE_SELECTED)
        SetCtrlAttribute(LoaderPanelHandle, PathDisplay, ATTR_CTRL_VAL, FirmwarePath);
    return 0;
}

int Exit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != EVENT_COMMIT) return 0;
    ProgRunning = 0;
    SaveProperties();
    QuitUserInterface(0);
    return 0;
}

int ClrcounterCB(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2) {
    if (event != EVENT_COMMIT) return 0;
    UpdateCount = 0;
    SetCtrlVal(LoaderPanelHandle, UpdateCountDisplay, 0);
    return 0;
}

int HelpCB(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    return 0;
}

int sector_selCB(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2) {
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(LoaderPanelHandle, AutoSectorBox, &AutoSector);
    if (AutoSector != 0) {
        SetCtrlArrayVal(SectorArrayHandle, 0);
        SetCtrlArrayAttribute(SectorArrayHandle, ATTR_DIMMED, 1);
    } else {
        SetCtrlArrayAttribute(SectorArrayHandle, ATTR_DIMMED, 0);
        SetCtrlArrayVal(SectorArrayHandle, 0);
    }
    return 0;
}

}  // namespace orvane
