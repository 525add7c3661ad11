// The panel model: panels, controls, menus and their state, independent of any toolkit.
// One process-wide model, locked by one mutex; a View (the Qt one in ui/qt) follows it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui.h"

namespace qd57::ui {

enum class Kind {
    Numeric,
    String,
    TextBox,
    Command,
    Toggle,
    CheckBox,
    Ring,
    Led,
    Table,
    Graph,
    Timer,
    Picture,
    Tab,
    Meter,
    Label,
};
enum class DataType { None, I8, U8, I16, U16, I32, U32, Double, String };

const char* KindName(Kind k);
std::optional<Kind> KindFromName(const std::string& s);
std::optional<DataType> DataTypeFromName(const std::string& s);
bool IsIntegerType(DataType t);
// The natural range of an integer type.
void TypeRange(DataType t, double* min, double* max);

// A cell or control value: integers, doubles or text, as the data type says.
struct Value {
    long long i = 0;
    double d = 0;
    std::string s;
};

struct RingItem {
    std::string label;
    long long value = 0;
};

struct TableColumn {
    std::string label;
    DataType type = DataType::I32;
    bool editable = false;
    double min = 0, max = 0;  // from the type unless the file narrows it
};

struct Plot {
    int handle = 0;
    std::vector<double> x, y;
    int color = 0;
    int lineStyle = 0;
    std::string legend;
};

struct Axis {
    int mode = VAL_AUTOSCALE;
    double min = 0, max = 10;
    std::string label;
};

struct Control {
    int id = 0;
    std::string constName;
    Kind kind = Kind::Numeric;
    DataType type = DataType::None;
    std::string label;
    std::string callbackName;
    CtrlCallbackPtr callback = nullptr;
    Value value;
    double min = 0, max = 0;
    int precision = 3;     // doubles: digits after the point
    bool hex = false;      // integer numerics shown in hexadecimal
    int maxLength = 0;     // strings: 0 = no limit
    std::string unit;      // meters: written after the value
    bool comPort = false;  // the values are COM port numbers: tool tips name their devices
    bool dimmed = false;
    bool visible = true;
    bool indicator = false;  // shows a value; the user cannot edit it
    bool hold = false;       // command buttons: every end of a press commits, not only a click
    std::string tooltip;
    std::string onText, offText;    // toggles
    std::vector<RingItem> items;    // rings
    std::deque<std::string> lines;  // text boxes: inserting on top costs the same at any length
    // Text-box changes the view has not shown yet: single-line insertions and removals in
    // order, or a redraw of the whole text after a reset (or when too many have piled up).
    struct LineInsert {
        int index;
        std::string text;
        bool remove = false;
    };
    std::vector<LineInsert> lineInserts;
    bool linesRedraw = false;
    int rows = 0;  // tables
    std::vector<TableColumn> columns;
    std::vector<std::vector<Value>> cells;  // [row][column], from 0
    double interval = 1.0;                  // timers
    bool enabled = false;
    std::vector<Plot> plots;  // graphs
    Axis xAxis, yAxis;
    double cursorX = 0, cursorY = 0;
    int nextPlot = 1;
    int bitmap = 0;          // pictures
    std::string picture;     // pictures: file shown
    std::vector<int> pages;  // tab controls: page panel handles
    // layout
    std::string group;
    int x = -1, y = -1, w = 0, h = 0;
    int span = 1;
};

struct Group {
    std::string name;
    std::string title;
    int columns = 1;
};

struct MenuItem {
    int id = 0;
    std::string constName;
    std::string name;
    std::string callbackName;
    MenuCallbackPtr callback = nullptr;
    bool checked = false;
    bool checkable = false;  // drawn with a check box (the panel file says so)
    bool dimmed = false;
    bool separator = false;
};

struct Menu {
    std::string constName;
    std::string name;
    std::vector<MenuItem> items;
};

struct MenuBar {
    int handle = 0;
    int panel = 0;
    std::string constName;
    std::vector<Menu> menus;
};

struct Panel {
    int handle = 0;
    int resourceId = 0;  // 0 for tab pages
    std::string constName;
    std::string file;
    int parent = 0;      // parent panel handle (child panels and tab pages)
    int tabControl = 0;  // for tab pages: the owning control of the parent
    int pageIndex = -1;  // for tab pages
    std::string title;
    int width = 600, height = 400;
    bool closeBox = true;
    std::string callbackName;
    PanelCallbackPtr callback = nullptr;
    std::vector<Control> controls;
    std::vector<Group> groups;
    std::vector<std::vector<std::string>> layout;  // rows of group names
    std::map<int, std::vector<int>> arrays;        // control array id -> control ids
    int menuBar = 0;
    bool displayed = false;
    bool mainWindow = false;

    Control* find(int id);
    const Control* find(int id) const;
    Control* findByName(const std::string& name);
};

// A user's input that a script asks the view to carry out on the widgets.
struct ViewInput {
    enum class Verb { Commit, Press, PressOut, Key, Cell, Menu };
    Verb verb = Verb::Commit;
    bool hasValue = false;    // commit: a value to type or choose
    Value value;              // commit and cell: the value, parsed for the control
    std::string text;         // commit and cell: the value as written; key: the keys
    int row = 0, column = 0;  // cell, from 1
    int item = 0;             // menu: the item id (control is then the menu bar handle)
};
// Done: the widgets took the input (what they made of it is in the model). Refused: the widget
// does not take it (read-only, no such item). NoWidget: no widget stands for the control.
enum class InputResult { Done, Refused, NoWidget };

// What a file dialog lets the user do besides choosing a file.
struct FileSelectOptions {
    bool save = false;               // the name of a file to write (it need not exist)
    bool restrictFolder = false;     // only a file in the default folder
    bool restrictExtension = false;  // only a file that matches the pattern
    bool allowCancel = true;
    bool allowMakeFolder = true;
};

// What the model needs of a toolkit. All calls come with the model unlocked.
class View {
  public:
    virtual ~View() = default;
    virtual void panelCreated(int panel) = 0;
    virtual void panelDiscarded(int panel) = 0;
    virtual void panelStateChanged(int panel) = 0;  // shown, hidden, title, pop-up state
    virtual void controlChanged(int panel, int control) = 0;
    virtual void menuChanged(int menuBar) = 0;
    virtual int runLoop() = 0;
    virtual void quitLoop(int code) = 0;
    virtual void processEvents(int maxMilliseconds) = 0;
    virtual bool isUiThread() = 0;
    // Runs fn on the user-interface thread after delayMs milliseconds.
    virtual void post(std::function<void()> fn, int delayMs) = 0;
    virtual int messagePopup(const std::string& title, const std::string& text) = 0;
    virtual int confirmPopup(const std::string& title, const std::string& text) = 0;
    // Saves a picture of the panel's window (or of its tab page) as a PNG file.
    virtual bool snapshot(int panel, const std::string& path) = 0;
    // Returns the chosen path or nothing when cancelled.
    virtual std::optional<std::string> fileSelectPopup(const std::string& folder,
                                                       const std::string& pattern,
                                                       const std::string& title,
                                                       const FileSelectOptions& options) = 0;
    // The panels now speak `locale` (see UseLanguage).
    virtual void languageChanged(const std::string& locale) {}
    // Carries out a user's input on the control's widgets, as mouse and key events.
    virtual InputResult userInput(int /*panel*/, int /*control*/, const ViewInput& /*in*/) {
        return InputResult::NoWidget;
    }
    // Called on the user-interface thread from inside blocking work (a plain wait): keeps an
    // installed modal pop-up painted and drops the input that its panels cannot take, without
    // running any callback or timer.
    virtual void keepPopupPainted() {}
    // On the user-interface thread: the input waiting for panels that a pop-up blocks is
    // dropped (before the pop-up goes, so that it is not carried out after it).
    virtual void dropPendingInput() {}
    // Where the control's widget lies on the screen: "X Y WIDTH HEIGHT", empty when it has none
    // (for tests that act with the window system's own input).
    virtual std::string screenPlace(int /*panel*/, int /*control*/) { return {}; }
    // The text the control's widget shows now (of a table cell: row and column from 1); empty
    // when it has none.
    virtual std::string shownText(int /*panel*/, int /*control*/, int /*row*/, int /*column*/) {
        return {};
    }
};

class Model {
  public:
    static Model& instance();

    std::recursive_mutex mutex;
    std::map<int, std::unique_ptr<Panel>> panels;
    std::map<int, std::unique_ptr<MenuBar>> menuBars;
    std::map<int, std::string> bitmaps;  // bitmap handle -> file
    std::vector<int> popups;             // installed pop-ups, top last
    std::map<std::string, CallbackEntry> callbacks;
    View* view = nullptr;
    int nextPanel = 1;
    int nextMenuBar = 1;
    int nextBitmap = 1;
    int modalDialogs = 0;  // message/confirm/file dialogs open right now
    // The language of the panels' texts: panel files are written in Simplified Chinese, and a
    // language file may localise them to another (UseLanguage).
    std::string language = "zh_CN";

    Panel* panel(int handle);
    MenuBar* menuBar(int handle);
    // The newest loaded instance of a resource id.
    Panel* panelByResource(int resourceId);
    Panel* panelByName(const std::string& constName);
    // True when input to `panel` is blocked by a modal pop-up or dialog.
    bool blocked(int panel);
    // The top-level panel (or pop-up) that a panel or page belongs to.
    int rootOf(int panel);
};

// Loads a resource from a panel file into the model; returns the new handle or a UIE_ code.
// Reasons go to standard error.
int LoadPanelResource(int parent, const std::string& file, int resourceId);
// Forgets the panel files read so far (they are kept: pop-ups are loaded for every use), so
// that the next load reads the file afresh.
void ForgetPanelFiles();

// User input: store a value as the user's edit. Returns true when the value changed.
bool UserSetValue(int panel, int control, const Value& v);
bool UserSetCell(int panel, int control, int row, int column, const Value& v);

// Raise events: run the bound callback on the user-interface thread (must be called there).
int DispatchCtrlEvent(int panel, int control, int event, int data1, int data2);
int DispatchPanelEvent(int panel, int event, int data1, int data2);
void DispatchMenu(int menuBar, int item);

// Text form of a value as the script driver prints it.
std::string FormatValue(const Control& c, const Value& v);
std::string FormatDouble(double d);
// Parse a user's text into a value of the control's type; false when it does not fit.
bool ParseValue(const Control& c, DataType type, const std::string& text, Value* out,
                std::string* why);

// The panels have been localised to `locale` ("en_US"): the toolkit's own texts (stock buttons,
// file dialogs) follow.
void UseLanguage(const std::string& locale);

}  // namespace qd57::ui
