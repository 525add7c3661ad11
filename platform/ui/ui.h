// User-interface layer of the QD57 tools: panels loaded from panel files, their controls,
// menus, timers, pop-ups and dialogs, and the event loop. Product code calls these free
// functions by the names the run-time engine uses; everything behind them is ours.
//
// Threads: any thread may read and set values and attributes (the model is locked);
// callbacks always run on the user-interface thread. Program sets never raise events.
//
// Return values: handles are positive; 0 means success for operations; a negative value is
// one of the UIE_ error codes below.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

// ---- events -------------------------------------------------------------------------------
enum {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_LEFT_CLICK = 3,
    EVENT_LEFT_DOUBLE_CLICK = 4,
    EVENT_RIGHT_CLICK = 5,
    EVENT_GOT_FOCUS = 8,
    EVENT_LOST_FOCUS = 9,
    EVENT_CLOSE = 11,
    EVENT_TIMER_TICK = 15,
};

// ---- attributes ---------------------------------------------------------------------------
enum {
    ATTR_DIMMED = 500,          // controls, panels, menu items: 0 or 1
    ATTR_LABEL_TEXT = 510,      // controls: label; menu items: item name
    ATTR_MAX_VALUE = 560,       // numerics
    ATTR_MIN_VALUE = 561,       // numerics
    ATTR_VISIBLE = 530,         // controls, panels
    ATTR_TITLE = 573,           // panels
    ATTR_MAIN_WINDOW = 618,     // panels: set on a program's main panel before it is first shown
    ATTR_CTRL_VAL = 630,        // controls: the value
    ATTR_ENABLED = 700,         // timer controls: 0 or 1
    ATTR_INTERVAL = 701,        // timer controls: seconds (double)
    ATTR_CHECKED = 1040,        // menu items: 0 or 1
    ATTR_PLOT_LG_TEXT = 1276,   // graph plots: legend text
    ATTR_TOOLTIP_TEXT = 25000,  // controls, through SetCtrlToolTipAttribute
};

// Menu bar, graph and file-dialog constants.
enum {
    VAL_AUTOSCALE = 1,
    VAL_MANUAL = 0,
    VAL_XAXIS = 0,
    VAL_LEFT_YAXIS = 1,
    VAL_DOUBLE = 4,
    VAL_IMMEDIATE_DRAW = 1,
    VAL_THIN_LINE = 0,
    VAL_NO_POINT = 0,
    VAL_SOLID = 0,
    VAL_RED = 0xFF0000,
    VAL_SAVE_BUTTON = 1,
    VAL_SELECT_BUTTON = 2,
    VAL_OK_BUTTON = 3,
    VAL_NO_FILE_SELECTED = 0,
    VAL_EXISTING_FILE_SELECTED = 1,
    VAL_NEW_FILE_SELECTED = 2,
};

// Error codes.
enum {
    UIE_OK = 0,
    UIE_BAD_PANEL = -1,         // no such panel handle
    UIE_BAD_CONTROL = -2,       // no such control on the panel
    UIE_BAD_ATTRIBUTE = -3,     // the attribute does not apply
    UIE_BAD_VALUE = -4,         // a value of the wrong type or out of range
    UIE_FILE_NOT_FOUND = -5,    // panel file missing
    UIE_BAD_FILE = -6,          // panel file malformed
    UIE_NO_RESOURCE = -7,       // resource id not in the panel file
    UIE_UNBOUND_CALLBACK = -8,  // a callback name with no function
    UIE_BAD_INDEX = -9,         // list, table or menu index out of range
    UIE_NOT_POPUP = -10,
    UIE_NO_UI = -11,  // the run-time engine has not been bound
};

// ---- callbacks ----------------------------------------------------------------------------
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
using PanelCallbackPtr = int (*)(int panel, int event, void* callbackData, int eventData1,
                                 int eventData2);
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// One named function a panel file may bind: exactly one of the three pointers is set.
struct CallbackEntry {
    const char* name;
    CtrlCallbackPtr control;
    PanelCallbackPtr panel;
    MenuCallbackPtr menu;
};
#define UI_CTRL_CB(fn) \
    CallbackEntry { #fn, fn, nullptr, nullptr }
#define UI_PANEL_CB(fn) \
    CallbackEntry { #fn, nullptr, fn, nullptr }
#define UI_MENU_CB(fn) \
    CallbackEntry { #fn, nullptr, nullptr, fn }

// Binds the program to the user-interface layer with its table of named functions (ended by
// an entry whose name is null). Creates the toolkit application, starts the automation script
// named by UI_SCRIPT. Returns 1 on success, 0 on failure. A second call returns 1 at once.
int InitRunTimeEngine(int argc, char** argv, const CallbackEntry* table);
// Releases what InitRunTimeEngine made; the program's last call.
void CloseRunTimeEngine();

// ---- panels -------------------------------------------------------------------------------
int LoadPanel(int parentPanel, const char* panelFile, int resourceId);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int InstallPopup(int panel);     // modal: only this panel takes input until removed
int RemovePopup(int removeAll);  // removes the top pop-up (all of them when removeAll is 1)
int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pageHandle);
int GetPanelMenuBar(int panel);
int SetPanelAttribute(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, const char* value);
int GetPanelAttribute(int panel, int attribute, int* value);
int GetPanelAttribute(int panel, int attribute, char* value, std::size_t size);

// ---- control values -----------------------------------------------------------------------
// Values are converted into and out of the control's own data type.
int SetCtrlValInt(int panel, int control, long long value);
int SetCtrlValDouble(int panel, int control, double value);
int SetCtrlValString(int panel, int control, const char* value);
int GetCtrlValInt(int panel, int control, long long* value);
int GetCtrlValDouble(int panel, int control, double* value);
int GetCtrlValString(int panel, int control, char* buffer, std::size_t size);

template <class T>
int SetCtrlVal(int panel, int control, T value) {
    if constexpr (std::is_floating_point_v<T>)
        return SetCtrlValDouble(panel, control, static_cast<double>(value));
    else if constexpr (std::is_integral_v<T>)
        return SetCtrlValInt(panel, control, static_cast<long long>(value));
    else
        return SetCtrlValString(panel, control, value);
}
template <class T>
requires(!std::is_same_v<T, char>) int GetCtrlVal(int panel, int control, T* value) {
    if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        int r = GetCtrlValDouble(panel, control, &d);
        if (r == 0) *value = static_cast<T>(d);
        return r;
    } else {
        static_assert(std::is_integral_v<T>, "use GetCtrlValString for text");
        long long v = 0;
        int r = GetCtrlValInt(panel, control, &v);
        if (r == 0) *value = static_cast<T>(v);
        return r;
    }
}
template <std::size_t N>
int GetCtrlVal(int panel, int control, char (&buffer)[N]) {
    return GetCtrlValString(panel, control, buffer, N);
}

int SetCtrlAttributeInt(int panel, int control, int attribute, long long value);
int SetCtrlAttributeDouble(int panel, int control, int attribute, double value);
int SetCtrlAttributeString(int panel, int control, int attribute, const char* value);
int GetCtrlAttributeInt(int panel, int control, int attribute, long long* value);
int GetCtrlAttributeDouble(int panel, int control, int attribute, double* value);
int GetCtrlAttributeString(int panel, int control, int attribute, char* buffer, std::size_t size);

template <class T>
int SetCtrlAttribute(int panel, int control, int attribute, T value) {
    if constexpr (std::is_floating_point_v<T>)
        return SetCtrlAttributeDouble(panel, control, attribute, static_cast<double>(value));
    else if constexpr (std::is_integral_v<T>)
        return SetCtrlAttributeInt(panel, control, attribute, static_cast<long long>(value));
    else
        return SetCtrlAttributeString(panel, control, attribute, value);
}
template <class T>
int GetCtrlAttribute(int panel, int control, int attribute, T* value) {
    if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        int r = GetCtrlAttributeDouble(panel, control, attribute, &d);
        if (r == 0) *value = static_cast<T>(d);
        return r;
    } else {
        long long v = 0;
        int r = GetCtrlAttributeInt(panel, control, attribute, &v);
        if (r == 0) *value = static_cast<T>(v);
        return r;
    }
}

int SetCtrlToolTipAttribute(int panel, int control, int attribute, const char* text);

// Rings: select an item by its index (from 0).
int SetCtrlIndex(int panel, int control, int index);

// Control arrays (groups of controls named in the panel file).
int GetCtrlArrayFromResourceID(int panel, int arrayResourceId);
int SetCtrlArrayAttribute(int array, int attribute, long long value);
int SetCtrlArrayVal(int array, long long value);

// Text boxes: line 0 is the top; index -1 appends.
int InsertTextBoxLine(int panel, int control, int index, const char* text);
int DeleteTextBoxLine(int panel, int control, int index);
int ResetTextBox(int panel, int control, const char* text);
int GetNumTextBoxLines(int panel, int control, int* count);
int GetTextBoxLine(int panel, int control, int index, char* buffer, std::size_t size);

// Tables: a cell is a point of column and row, both counted from 1.
struct Point {
    int x;
    int y;
};
inline Point MakePoint(int column, int row) { return Point{column, row}; }
int SetTableCellValInt(int panel, int control, Point cell, long long value);
int SetTableCellValDouble(int panel, int control, Point cell, double value);
int SetTableCellValString(int panel, int control, Point cell, const char* value);
int GetTableCellValInt(int panel, int control, Point cell, long long* value);
int GetTableCellValDouble(int panel, int control, Point cell, double* value);
template <class T>
int SetTableCellVal(int panel, int control, Point cell, T value) {
    if constexpr (std::is_floating_point_v<T>)
        return SetTableCellValDouble(panel, control, cell, static_cast<double>(value));
    else if constexpr (std::is_integral_v<T>)
        return SetTableCellValInt(panel, control, cell, static_cast<long long>(value));
    else
        return SetTableCellValString(panel, control, cell, value);
}
template <class T>
int GetTableCellVal(int panel, int control, Point cell, T* value) {
    if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        int r = GetTableCellValDouble(panel, control, cell, &d);
        if (r == 0) *value = static_cast<T>(d);
        return r;
    } else {
        long long v = 0;
        int r = GetTableCellValInt(panel, control, cell, &v);
        if (r == 0) *value = static_cast<T>(v);
        return r;
    }
}

// Pictures.
int GetBitmapFromFile(const char* file, int* bitmap);
int SetCtrlBitmap(int panel, int control, int imageId, int bitmap);

// Menu bars: items by the ids the panel file gives them.
int SetMenuBarAttribute(int menuBar, int menuItem, int attribute, int value);
int GetMenuBarAttribute(int menuBar, int menuItem, int attribute, int* value);

// Graphs.
int PlotXY(int panel, int control, const void* x, const void* y, std::size_t count, int xType,
           int yType, int plotStyle, int pointStyle, int lineStyle, int pointFrequency, int color);
int DeleteGraphPlot(int panel, int control, int plot, int drawMode);
int SetPlotAttribute(int panel, int control, int plot, int attribute, const char* value);
int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max);
int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode,
                 double yMin, double yMax);
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y);
int SetGraphCursor(int panel, int control, int cursor, double x, double y);

// ---- localisable texts --------------------------------------------------------------------
// A text of a panel that a language file can replace: the panel's title, its controls' labels,
// ring items, table column labels, tab page labels, group titles, child panels (recursively)
// and its menu bar.
struct PanelText {
    int panel = 0;      // panel or page handle (0 for menu entries)
    int menuBar = 0;    // menu bar handle for menu entries
    std::string owner;  // constant name of the object (panel, control, group, menu, item)
    std::string field;  // "Title", "Label", "Item<n>", "Column<n>", "OnText", "OffText"
    std::string text;
};
std::vector<PanelText> GetPanelTexts(int panel);
// Each text takes its place; then the panels speak `locale` ("en_US"), and the toolkit's own
// texts (stock buttons, file dialogs) follow. A null locale leaves the language as it is.
int SetPanelTexts(const std::vector<PanelText>& texts, const char* locale);

// ---- event loop ---------------------------------------------------------------------------
int RunUserInterface();
int QuitUserInterface(int returnCode);
int ProcessSystemEvents();

// ---- dialogs (modal) ------------------------------------------------------------------------
int MessagePopup(const char* title, const char* message);
int ConfirmPopup(const char* title, const char* message);  // 1 yes, 0 declined
// pathOut receives at most 260 bytes with its terminator. A chosen path longer than 259
// characters is refused with a message pop-up ("Path too long") and pathOut is left as it was.
// Returns VAL_NO_FILE_SELECTED, VAL_EXISTING_FILE_SELECTED or VAL_NEW_FILE_SELECTED.
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* fileTypeList, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* pathOut);
