// Strings, labels and text boxes.
#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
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
    t->setUndoRedoEnabled(false);  // only the program writes here
    t->setMinimumHeight(std::max(60, c.h));
    bld.labelled(t, true);
    auto shown = std::make_shared<int>(0);  // lines in the widget
    auto redraw = [t, shown](const std::deque<std::string>& lines) {
        QString all;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) all += '\n';
            all += Q(lines[i]);
        }
        t->setPlainText(all);
        *shown = static_cast<int>(lines.size());
    };
    redraw(c.lines);
    // A new line goes in where the model put it, so a line costs the same however long the
    // text is.
    raw->sync = [t, shown, redraw](const Control& m) {
        if (m.linesRedraw) {
            redraw(m.lines);
            return;
        }
        for (const auto& ins : m.lineInserts) {
            QTextCursor cur(t->document());
            if (ins.remove) {
                // the line and one line end beside it
                const QTextBlock line = t->document()->findBlockByNumber(ins.index);
                if (ins.index + 1 < *shown) {
                    cur.setPosition(line.position());
                    cur.setPosition(line.next().position(), QTextCursor::KeepAnchor);
                } else if (ins.index > 0) {
                    cur.setPosition(line.position() - 1);
                    cur.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                } else {
                    cur.select(QTextCursor::Document);
                }
                cur.removeSelectedText();
                --*shown;
                continue;
            }
            if (*shown == 0) {
                cur.insertText(Q(ins.text));
            } else if (ins.index < *shown) {
                cur.setPosition(t->document()->findBlockByNumber(ins.index).position());
                cur.insertText(Q(ins.text) + '\n');
            } else {
                cur.movePosition(QTextCursor::End);
                cur.insertText('\n' + Q(ins.text));
            }
            ++*shown;
        }
    };
}

}  // namespace qd57::ui::qtview
