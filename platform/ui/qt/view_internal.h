// What the view's control adapters share: one adapter per control kind builds the kind's widgets,
// makes them follow the model and turns the user's input on them into the model's events.
#pragma once

#include <QEvent>
#include <QKeyCombination>
#include <QLabel>
#include <QString>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/model.h"

namespace qd57::ui::qtview {

inline Model& M() { return Model::instance(); }
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// One control's widgets: the cell placed in a layout, and what updates it.
struct CtrlView {
    int panel = 0;
    int id = 0;
    Kind kind = Kind::Numeric;
    QWidget* cell = nullptr;   // label + input
    QWidget* input = nullptr;  // what dimming applies to
    QLabel* label = nullptr;
    QTimer* timer = nullptr;
    bool syncing = false;
    bool ticking = false;
    std::function<void(const Control&)> sync;
    // Carries out a script's input on the widgets as a user's hands would.
    std::function<InputResult(const ViewInput&)> take;
    // The text the widget shows now (a table's: of cell row, column, from 1).
    std::function<QString(int row, int column)> shown;
};

// Marks an input widget that the style paints edge to edge, so that a change of its value
// repaints the widget alone, not the group box or panel behind it.
void PaintsAllOfItself(QWidget* input);

// What an adapter gets to build one control into `cell`: the control as built, its view, and
// the panel and id its events carry. An adapter takes them as
// `const auto& [c, raw, cell, ph, id] = bld;`.
struct CtrlBuild {
    const Control& c;
    CtrlView* raw;
    QWidget* cell;
    int ph;
    int id;
    // Puts the control's label beside (or above) `input` in the cell; `input` takes the dimming.
    void labelled(QWidget* input, bool above) const;
};

// A user's edit of a control's value: EVENT_VAL_CHANGED when it changed, then EVENT_COMMIT.
void UserEdit(int panel, int control, const Value& v, bool commitAlways = true);

// "COM3: /dev/ttyS2": the tool tip of a COM port number, naming the device it opens here.
QString ComPortTip(long long port);
// Synthesized input, delivered as the window system delivers a user's (input.cpp). A press
// makes its widget the grab: the moves and the release go there, wherever they are.
void SendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button);
void Click(QWidget* w, QPointF pos);
inline QPointF Centre(QWidget* w) { return QPointF(w->width() / 2.0, w->height() / 2.0); }
// A mouse button still held by an earlier press goes up over its widget.
void ReleaseHeldMouse();
void SendKey(QWidget* w, QKeyCombination key, const QString& text = {});
void TypeText(QWidget* w, const QString& text);
// What a user does to put `text` in place of an editor's content: select all, then type it (an
// empty text deletes the selection), then Enter.
void TypeOver(QWidget* w, const QString& text);
void PressEnter(QWidget* w);
// The characters a user types for a number: a double as the script wrote it when that is a plain
// number (else with `decimals` digits), a whole number in `base`.
QString TypedNumber(const ViewInput& in, bool isDouble, int decimals, int base = 10);
// Key names as Qt writes them ("Escape", "Tab", "Ctrl+A"), blank-separated, into the focused
// widget of w's window; false for a name that is no key.
bool SendKeys(QWidget* w, const std::string& keys);
// Gives w the keyboard focus, its window activated.
void Focus(QWidget* w);
// The mouse button going down anywhere on w or its children raises EVENT_LEFT_CLICK on the
// control before the widget itself acts on the press (and commits what the press leads to).
void RaiseLeftClickOnPress(QWidget* w, int panel, int control);
// A wheel over w turns it only once the user has chosen it (it has the keyboard focus);
// otherwise the wheel goes on to what holds it (the scroll area scrolls).
void WheelOnlyWhenChosen(QWidget* w);
// Shows the model's present value on the control's widgets, as a refresh does.
void ResyncFromModel(CtrlView* v);
// A modal pop-up or dialog blocks input to the panel.
inline bool Blocked(int panel) { return M().blocked(panel); }

// Makes a shown top-level window as large as its contents want, its frame (once the window
// manager has framed it) inside its screen's available area; beyond that its body scrolls.
void FitFramedWindow(QWidget* w);

// The file dialog of FileSelectPopup; nothing when cancelled.
std::optional<std::string> RunFileDialog(QWidget* parent, const std::string& folder,
                                         const std::string& pattern, const std::string& title,
                                         const FileSelectOptions& options);

// A number editor that holds a typed value to its range on Enter (table cells).
class QDoubleSpinBox* NewRangedEditor(QWidget* parent, double min, double max, int decimals);

void BuildNumeric(const CtrlBuild& b);
void BuildString(const CtrlBuild& b);
void BuildLabel(const CtrlBuild& b);
void BuildTextBox(const CtrlBuild& b);
void BuildCommand(const CtrlBuild& b);
void BuildToggle(const CtrlBuild& b);  // toggles and check boxes
void BuildRing(const CtrlBuild& b);
void BuildLed(const CtrlBuild& b);
void BuildMeter(const CtrlBuild& b);
void BuildTable(const CtrlBuild& b);
void BuildGraph(const CtrlBuild& b);
void BuildPicture(const CtrlBuild& b);
void BuildTab(const CtrlBuild& b);
void BuildTimer(const CtrlBuild& b);  // no widget: the cell is dropped

// The view's side of tab pages and timers.
// Builds the page panel `page` as the next tab of `tabs` (nothing when there is no such panel).
void AddTabPage(int page, QTabWidget* tabs);
// The page at `index` of `tabs` came up: its controls catch up with the model.
void TabPageShown(QTabWidget* tabs, int index);
// Inside blocking work that takes in the window system's events: timers do not tick.
bool Pumping();

}  // namespace qd57::ui::qtview
