// The change queue: model changes from any thread are marked, coalesced and carried out on the
// user-interface thread in one pass, each widget following its control's state in the model.
#include <QApplication>
#include <QLabel>

#include "qt_view.h"

namespace qd57::ui::qtview {

void QtView::schedule() {
    // called with dirtyMutex_ held
    if (flushPending_) return;
    flushPending_ = true;
    QMetaObject::invokeMethod(
        qApp, [this] { flush(); }, Qt::QueuedConnection);
}
void QtView::markControl(int p, int c) {
    std::lock_guard lock(dirtyMutex_);
    dirtyCtrls_.insert({p, c});
    schedule();
}
void QtView::markPanel(int p) {
    std::lock_guard lock(dirtyMutex_);
    dirtyPanels_.insert(p);
    schedule();
}
void QtView::markMenu(int mb) {
    std::lock_guard lock(dirtyMutex_);
    dirtyMenus_.insert(mb);
    schedule();
}

void QtView::flush() {
    std::set<std::pair<int, int>> ctrls;
    std::set<int> panels, menus;
    {
        std::lock_guard lock(dirtyMutex_);
        ctrls.swap(dirtyCtrls_);
        panels.swap(dirtyPanels_);
        menus.swap(dirtyMenus_);
        flushPending_ = false;
    }
    // controls first: a window shown in this pass is sized for their new texts
    for (auto [p, c] : ctrls) syncControl(p, c);
    for (int mb : menus) syncMenu(mb);
    for (int p : panels) syncPanel(p);
}

// A tab page that is not the current one shows nothing: its widgets follow the model when
// the page is brought up, so a refresh of every page costs only what is on screen.
bool QtView::pageHidden(int panel) const {
    auto pg = pageWidgets_.find(panel);
    return pg != pageWidgets_.end() && pg->second.first->currentIndex() != pg->second.second;
}
void QtView::syncStale(int page) {
    auto st = stale_.find(page);
    if (st == stale_.end()) return;
    std::set<int> ids;
    ids.swap(st->second);
    stale_.erase(st);
    for (int id : ids) syncControl(page, id);
}

void QtView::syncControl(int panel, int control) {
    auto it = ctrls_.find({panel, control});
    if (it == ctrls_.end()) return;
    CtrlView& v = *it->second;
    if (v.kind != Kind::Timer && v.kind != Kind::Tab && pageHidden(panel)) {
        stale_[panel].insert(control);
        return;
    }
    Control snapshot;
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        Control* c = p ? p->find(control) : nullptr;
        if (!c) return;
        if (c->kind == Kind::TextBox) {
            // the view takes the changes, not all the lines (unless it must redraw)
            std::deque<std::string> lines;
            lines.swap(c->lines);
            snapshot = *c;
            lines.swap(c->lines);
            if (c->linesRedraw) snapshot.lines = c->lines;
            c->lineInserts.clear();
            c->linesRedraw = false;
        } else {
            snapshot = *c;
        }
    }
    v.syncing = true;
    if (v.sync) v.sync(snapshot);
    if (v.label && v.label->text() != Q(snapshot.label)) {
        v.label->setText(Q(snapshot.label));
        // a label is never cut: the layout makes room for the whole text
        v.label->setMinimumWidth(v.label->sizeHint().width());
    }
    if (v.input) {
        v.input->setEnabled(!snapshot.dimmed);
        if (!snapshot.tooltip.empty() && v.input->toolTip() != Q(snapshot.tooltip))
            v.input->setToolTip(Q(snapshot.tooltip));
    }
    if (v.cell) v.cell->setVisible(snapshot.visible);
    v.syncing = false;
}

void QtView::syncPanel(int panel) {
    Panel snapshot;
    bool popup = false;
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        if (!p) return;
        snapshot.title = p->title;
        snapshot.displayed = p->displayed;
        snapshot.groups = p->groups;
        snapshot.tabControl = p->tabControl;
        for (int h : M().popups) popup |= h == panel;
    }
    auto gb = groupBoxes_.find(panel);
    if (gb != groupBoxes_.end())
        for (const auto& g : snapshot.groups)
            if (auto b = gb->second.find(g.name); b != gb->second.end())
                b->second->setTitle(Q(g.title));
    if (auto pg = pageWidgets_.find(panel); pg != pageWidgets_.end()) {
        pg->second.first->setTabText(pg->second.second, Q(snapshot.title));
        return;
    }
    QWidget* w = windowOf(panel);
    if (!w) return;
    w->setWindowTitle(Q(snapshot.title));
    Qt::WindowModality want = popup ? Qt::ApplicationModal : Qt::NonModal;
    if (snapshot.displayed) {
        if (w->windowModality() != want) {
            bool was = w->isVisible();
            if (was) w->hide();
            w->setWindowModality(want);
        }
        if (!w->isVisible()) {
            w->show();
            FitFramedWindow(w);
        }
        if (popup) w->raise(), w->activateWindow();
    } else if (w->isVisible()) {
        w->hide();
    }
}

void QtView::syncMenu(int handle) {
    auto it = menus_.find(handle);
    if (it == menus_.end()) return;
    MenuBar snapshot;
    {
        std::lock_guard lock(M().mutex);
        MenuBar* mb = M().menuBar(handle);
        if (!mb) return;
        snapshot = *mb;
    }
    for (size_t i = 0; i < snapshot.menus.size() && i < it->second.menus.size(); ++i) {
        it->second.menus[i]->setTitle(Q(snapshot.menus[i].name));
        for (const auto& item : snapshot.menus[i].items) {
            auto a = it->second.items.find(item.id);
            if (item.separator || a == it->second.items.end()) continue;
            a->second->setText(Q(item.name));
            a->second->setCheckable(item.checkable);
            a->second->setChecked(item.checked);
            a->second->setProperty("modelChecked", item.checked);
            a->second->setEnabled(!item.dimmed);
        }
    }
}

}  // namespace qd57::ui::qtview
