// The loader's main panel and its properties file (last firmware path and COM port), and the
// callbacks of the main panel that do not program a drive.
#pragma once

namespace orvane {

// Properties file and its companion, through which it is rewritten.
inline constexpr const char* kPropertiesFile = "D:\\OrvaneLoader.properties";
inline constexpr const char* kPropertiesTmpFile = "D:\\OrvaneLoadertmp.properties";
inline constexpr const char* kLoaderVersion = "2.0.0.1";

// Opens the properties file (it stays open until SaveProperties) and sets FirmwarePath and
// PortNumber from its two lines (a write-protected file is opened for reading only); a missing,
// empty or unreadable file gives "C:\" and port 1.
int LoadProperties();
// Fills the main panel: title, path, port, sector boxes dimmed while automatic selection is on.
void InitMainPanel();
// Writes both lines into the companion file and then renames it over the properties file, so
// a save that fails leaves the previous file in place; a write-protected file, or one that
// could not be read at start, is not replaced.
void SaveProperties();
void ClearLineBuf();
void PortToDigits(unsigned port);

// Callbacks of the main panel.
int panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int Selctfile(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
int Exit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ClrcounterCB(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int HelpCB(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int sector_selCB(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);

}  // namespace orvane
