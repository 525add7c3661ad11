// What the view's control adapters share: one adapter per control kind builds the kind's widgets,
// makes them follow the model and turns the user's input on them into the model's events.
#pragma once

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
};

// What an adapter gets to build one control into `cell`.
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
