// What the view's control adapters share: one adapter per control kind builds the kind's widgets,
// makes them follow the model and turns the user's input on them into the model's events.
#pragma once

#include <QEvent>
#include <QKeyCombination>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "model.h"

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
};

// What an adapter gets to build one control into `cell`.
// Marks an input widget that the style paints edge to edge, so that a change of its value
// repaints the widget alone, not the group box or panel behind it.
void PaintsAllOfItself(QWidget* input);

struct CtrlBuild {
    const Control& c;
    CtrlView* v;
    QWidget* cell;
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
// A modal pop-up or dialog blocks input to the panel.
inline bool Blocked(int panel) { return M().blocked(panel); }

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

}  // namespace qd57::ui::qtview
