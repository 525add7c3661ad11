// Strings, labels and text boxes.
#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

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
    QObject::connect(e, &QLineEdit::editingFinished, [raw, ph, id, e] {
        if (raw->syncing) return;
        Value val;
        val.s = e->text().toStdString();
        UserEdit(ph, id, val, true);
    });
    bld.labelled(e, false);
    const bool shows = c.indicator;
    if (shows) {
        // a shown text (a path) takes the width there is, beside its label
        auto* row = static_cast<QBoxLayout*>(cell->layout());
        row->setStretch(0, 0);
        row->setStretch(1, 1);
        e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    raw->sync = [e, shows](const Control& m) {
        if (e->text().toStdString() == m.value.s) return;
        e->setText(Q(m.value.s));
        if (!shows) return;
        e->setCursorPosition(0);  // from its start; the whole text is in the tool tip
        if (m.tooltip.empty()) e->setToolTip(Q(m.value.s));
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
