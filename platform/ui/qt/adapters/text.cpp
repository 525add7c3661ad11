// Strings, labels and text boxes.
#include <QBoxLayout>
#include <QLineEdit>
#include <mutex>

#include "line_box.h"
#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildString(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* e = new QLineEdit(cell);
    if (c.maxLength > 0) e->setMaxLength(c.maxLength);
    e->setReadOnly(c.indicator);
    // Enter commits; leaving the field commits only what changed there
    auto commit = [raw, ph, id, e](bool always) {
        if (raw->syncing) return;
        e->setModified(false);  // the edit has ended: refreshes show the model again
        Value val;
        val.s = e->text().toStdString();
        if (!always) {
            std::lock_guard lock(M().mutex);
            Panel* p = M().panel(ph);
            Control* m = p ? p->find(id) : nullptr;
            if (!m || m->value.s == val.s) return;
        }
        UserEdit(ph, id, val, true);
    };
    QObject::connect(e, &QLineEdit::returnPressed, [commit] { commit(true); });
    QObject::connect(e, &QLineEdit::editingFinished, [commit] { commit(false); });
    bld.labelled(e, false);
    RaiseLeftClickOnPress(e, ph, id);
    raw->shown = [e](int, int) { return e->text(); };
    const bool shows = c.indicator;
    if (shows) {
        // a shown text (a path) takes the width there is, beside its label
        auto* row = static_cast<QBoxLayout*>(cell->layout());
        row->setStretch(0, 0);
        row->setStretch(1, 1);
        e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    raw->take = [e](const ViewInput& in) {
        if (in.verb != ViewInput::Verb::Commit) return InputResult::NoWidget;
        if (e->isReadOnly()) return InputResult::Refused;
        Click(e, Centre(e));
        if (in.hasValue) TypeOver(e, Q(in.value.s));
        PressEnter(e);
        return InputResult::Done;
    };
    raw->sync = [e, shows](const Control& m) {
        if (e->text().toStdString() == m.value.s) return;
        if (e->hasFocus() && e->isModified()) return;  // the user's unfinished edit
        e->setText(Q(m.value.s));
        if (!shows) return;
        e->setCursorPosition(0);  // from its start; the whole text is in the tool tip
        if (m.tooltip.empty()) e->setToolTip(Q(m.value.s));
    };
}

void BuildLabel(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* l = new QLabel(cell);
    bld.labelled(l, false);
    raw->sync = [l](const Control& m) { l->setText(Q(m.value.s)); };
}

void BuildTextBox(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* t = new LineBox(cell);
    t->setMinimumHeight(std::max(60, c.h));
    bld.labelled(t, true);
    t->setLines(c.lines);
    // A new line goes in where the model put it, so a line costs the same however long the
    // text is; and only what it changed on screen is drawn again.
    raw->sync = [t](const Control& m) {
        if (m.linesRedraw) {
            t->setLines(m.lines);
            return;
        }
        for (const auto& ins : m.lineInserts) {
            if (ins.remove)
                t->removeLine(ins.index);
            else
                t->insertLine(ins.index, Q(ins.text));
        }
        t->editsDone();
    };
}

}  // namespace qd57::ui::qtview
