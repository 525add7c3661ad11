// Strings, labels and text boxes.
#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <mutex>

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

namespace {

// A text box that tells where a line stands in view from the line's place alone: a cursor put
// there would shape the line's text once more to find its x.
class TextBox : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    int topOf(const QTextBlock& block) const {
        return qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    }
};

// Where a line inserted (or removed) as block `index` lands in the text box's view. Blocks
// before the first shown one move the whole view; blocks past the last shown one leave it as it
// was.
enum class Lands { Above, Inside, Below };

Lands WhereLands(const TextBox* t, int index, int* top) {
    QScrollBar* bar = t->verticalScrollBar();
    const int first = t->document()->findBlockByLineNumber(bar->value()).blockNumber();
    if (index < first || (index == first && bar->value() > 0)) return Lands::Above;
    // every block takes a line at least: more blocks than lines fit are past the view's end
    const int fit = t->viewport()->height() / std::max(1, t->fontMetrics().lineSpacing()) + 2;
    if (index > first + fit) return Lands::Below;
    const int at = t->topOf(t->document()->findBlockByNumber(index));
    if (at >= t->viewport()->height()) return Lands::Below;
    *top = at;
    return Lands::Inside;
}

// Inserts a line as block `index` of a text box that shows `count` lines. The text box would
// draw its whole view again for any new line; instead the lines below a new line in view are
// moved down on screen and only the new line is drawn, and a line out of view draws nothing
// but the scroll bar.
void InsertShown(TextBox* t, int count, int index, const QString& text) {
    QTextDocument* doc = t->document();
    QWidget* port = t->viewport();
    int top = 0;
    const Lands lands = count == 0 || index >= count ? Lands::Below : WhereLands(t, index, &top);
    const bool quiet = lands != Lands::Above && port->updatesEnabled();
    // no update from the document while the line goes in: what changed is said below
    if (quiet) port->setAttribute(Qt::WA_UpdatesDisabled, true);
    QTextCursor cur(doc);
    // one edit: the cursor finds no place on the new line (another shaping of it) after it
    cur.beginEditBlock();
    if (count == 0) {
        cur.insertText(text);
    } else if (index < count) {
        cur.setPosition(doc->findBlockByNumber(index).position());
        cur.insertText(text + '\n');
    } else {
        cur.movePosition(QTextCursor::End);
        cur.insertText('\n' + text);
    }
    cur.endEditBlock();
    if (!quiet) return;
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
    if (count == 0) {
        port->update();
        return;
    }
    const int block = index < count ? index : count;
    if (lands == Lands::Below) {
        // an appended line may still end inside the view (a short text)
        const Lands after = WhereLands(t, block, &top);
        if (after == Lands::Above) port->update();
        if (after == Lands::Inside) port->update(0, top, port->width(), port->height() - top);
        return;
    }
    const int height =
        qRound(doc->documentLayout()->blockBoundingRect(doc->findBlockByNumber(block)).height());
    port->scroll(0, height, QRect(0, top, port->width(), port->height() - top));
}

// Removes block `index` of a text box that shows `count` lines. The text box would draw its
// whole view again for any removal; a line out of view (the oldest line of a full console)
// draws nothing, and a line in view draws only what is below it.
void RemoveShown(TextBox* t, int count, int index) {
    QTextDocument* doc = t->document();
    QWidget* port = t->viewport();
    QScrollBar* bar = t->verticalScrollBar();
    int top = 0;
    const Lands lands = WhereLands(t, index, &top);
    const bool quiet = lands != Lands::Above && port->updatesEnabled();
    const int was = bar->value();
    if (quiet) port->setAttribute(Qt::WA_UpdatesDisabled, true);
    QTextCursor cur(doc);
    // one edit: the cursor finds no place on a line (a layout) between its moves
    cur.beginEditBlock();
    // the line and one line end beside it
    const QTextBlock line = doc->findBlockByNumber(index);
    if (index + 1 < count) {
        cur.setPosition(line.position());
        cur.setPosition(line.next().position(), QTextCursor::KeepAnchor);
    } else if (index > 0) {
        cur.setPosition(line.position() - 1);
        cur.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    } else {
        cur.select(QTextCursor::Document);
    }
    cur.removeSelectedText();
    cur.endEditBlock();
    if (!quiet) return;
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
    // a view that had to move (its end came up) is drawn whole
    if (bar->value() != was)
        port->update();
    else if (lands == Lands::Inside)
        port->update(0, top, port->width(), port->height() - top);
}

// What a scroll bar shows: its handle, where it stands, whether it is there at all. Its range
// changes with every line, twice for a line on a full console (one in, the oldest out), and
// each change would draw it again though it mostly looks as it did.
struct BarLook {
    QRect handle;
    bool atStart, atEnd, visible, enabled;
    bool operator==(const BarLook&) const = default;
};

BarLook LookOf(const QScrollBar* bar) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    if (opt.orientation == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    const QRect handle =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    return {handle, bar->value() == bar->minimum(), bar->value() == bar->maximum(),
            bar->isVisible(), bar->isEnabled()};
}

}  // namespace

void BuildTextBox(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* t = new TextBox(cell);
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
    // text is; and only what it changed on screen is drawn again (see InsertShown).
    raw->sync = [t, shown, redraw](const Control& m) {
        if (m.linesRedraw) {
            redraw(m.lines);
            return;
        }
        QScrollBar* bar = t->verticalScrollBar();
        const bool quietBar = bar->updatesEnabled();
        const BarLook was = LookOf(bar);
        if (quietBar) bar->setAttribute(Qt::WA_UpdatesDisabled, true);
        for (const auto& ins : m.lineInserts) {
            if (ins.remove) {
                RemoveShown(t, *shown, ins.index);
                --*shown;
                continue;
            }
            InsertShown(t, *shown, ins.index, Q(ins.text));
            ++*shown;
        }
        if (!quietBar) return;
        bar->setAttribute(Qt::WA_UpdatesDisabled, false);
        const BarLook now = LookOf(bar);
        if (now == was) return;
        // a handle that only moved or changed its length: the rest of the bar is as it was
        BarLook moved = was;
        moved.handle = now.handle;
        if (moved == now)
            bar->update(was.handle.united(now.handle));
        else
            bar->update();
    };
}

}  // namespace qd57::ui::qtview
