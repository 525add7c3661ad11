// Strings, labels and text boxes.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <mutex>

#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildString(const CtrlBuild& bld) {
    const Control& c = bld.c;
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    const int ph = raw->panel, id = raw->id;
    auto* e = new QLineEdit(cell);
    if (c.maxLength > 0) e->setMaxLength(c.maxLength);
    e->setReadOnly(c.indicator);
    // Enter commits; leaving the field commits only what changed there
    auto commit = [raw, ph, id, e](bool always) {
        if (raw->syncing) return;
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
    raw->take = [e](const ViewInput& in) {
        if (in.verb != ViewInput::Verb::Commit) return InputResult::NoWidget;
        if (e->isReadOnly()) return InputResult::Refused;
        Click(e, Centre(e));
        if (in.hasValue) {
            SendKey(e, QKeyCombination(Qt::ControlModifier, Qt::Key_A));
            if (in.value.s.empty()) SendKey(e, QKeyCombination(Qt::NoModifier, Qt::Key_Delete));
            TypeText(e, Q(in.value.s));
        }
        SendKey(e, QKeyCombination(Qt::NoModifier, Qt::Key_Return), "\r");
        return InputResult::Done;
    };
    raw->sync = [e](const Control& m) {
        if (e->text().toStdString() != m.value.s) e->setText(Q(m.value.s));
    };
}

void BuildLabel(const CtrlBuild& bld) {
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    auto* l = new QLabel(cell);
    bld.labelled(l, false);
    raw->sync = [l](const Control& m) { l->setText(Q(m.value.s)); };
}

void BuildTextBox(const CtrlBuild& bld) {
    const Control& c = bld.c;
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    auto* t = new QPlainTextEdit(cell);
    t->setReadOnly(true);
    t->setMinimumHeight(std::max(60, c.h));
    bld.labelled(t, true);
    raw->sync = [t](const Control& m) {
        QString all;
        for (size_t i = 0; i < m.lines.size(); ++i) {
            if (i) all += '\n';
            all += Q(m.lines[i]);
        }
        if (t->toPlainText() != all) t->setPlainText(all);
    };
}

}  // namespace qd57::ui::qtview
