// Command buttons, toggles and check boxes: mouse-down is EVENT_LEFT_CLICK, a click EVENT_COMMIT.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildCommand(const CtrlBuild& bld) {
    const Control& c = bld.c;
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    const int ph = raw->panel, id = raw->id;
    auto* b = new QPushButton(Q(c.label), cell);
    auto* l = new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(b);
    raw->input = b;
    QObject::connect(b, &QPushButton::pressed, [ph, id] {
        if (!M().blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_LEFT_CLICK, 0, 0);
    });
    QObject::connect(b, &QPushButton::clicked, [ph, id] {
        if (!M().blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_COMMIT, 0, 0);
    });
    raw->sync = [b](const Control& m) { b->setText(Q(m.label)); };
}

void BuildToggle(const CtrlBuild& bld) {
    const Control& c = bld.c;
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    const int ph = raw->panel, id = raw->id;
    QAbstractButton* b;
    if (c.kind == Kind::Toggle) {
        auto* pb = new QPushButton(cell);
        pb->setCheckable(true);
        b = pb;
    } else {
        b = new QCheckBox(Q(c.label), cell);
    }
    auto* l = new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(b);
    raw->input = b;
    QObject::connect(b, &QAbstractButton::pressed, [ph, id] {
        if (!M().blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_LEFT_CLICK, 0, 0);
    });
    QObject::connect(b, &QAbstractButton::clicked, [raw, ph, id](bool on) {
        if (raw->syncing) return;
        Value val;
        val.i = on ? 1 : 0;
        val.d = val.i;
        UserEdit(ph, id, val, true);
    });
    raw->sync = [b](const Control& m) {
        b->setChecked(m.value.i != 0);
        if (m.kind == Kind::Toggle) {
            const std::string& t = m.value.i ? m.onText : m.offText;
            b->setText(Q(t.empty() ? m.label : m.label + " " + t));
        } else {
            b->setText(Q(m.label));
        }
    };
}

}  // namespace qd57::ui::qtview
