// A script's input reaches the widget it names, as a user's hands would: menus by their items,
// controls on tab pages through their tab, keys into the focused widget.
#include <QAction>
#include <QTabBar>

#include "qt_view.h"

namespace qd57::ui::qtview {

InputResult QtView::userInput(int panel, int control, const ViewInput& in) {
    flush();
    if (in.verb == ViewInput::Verb::Menu) {
        int owner = 0;
        {
            std::lock_guard lock(M().mutex);
            if (MenuBar* mb = M().menuBar(control)) owner = mb->panel;
        }
        if (owner) builtWindowOf(owner);
        auto mv = menus_.find(control);
        if (mv == menus_.end()) return InputResult::NoWidget;
        auto a = mv->second.items.find(in.item);
        if (a == mv->second.items.end()) return InputResult::NoWidget;
        if (!a->second->isEnabled()) return InputResult::Refused;
        a->second->trigger();  // what a click on the item does
        return InputResult::Done;
    }
    builtWindowOf(panel);
    auto it = ctrls_.find({panel, control});
    if (it == ctrls_.end()) return InputResult::NoWidget;
    bringToFront(panel);
    CtrlView& v = *it->second;
    if (!v.cell || !v.cell->isVisible()) return InputResult::Refused;
    if (in.verb == ViewInput::Verb::Key) {
        if (!v.input) return InputResult::NoWidget;
        Focus(v.input);
        return SendKeys(v.input, in.text) ? InputResult::Done : InputResult::NoWidget;
    }
    if (!v.take) return InputResult::NoWidget;
    return v.take(in);
}

// A control on a tab page is reached through its tab: that page comes to the front.
void QtView::bringToFront(int panel) {
    auto pg = pageWidgets_.find(panel);
    if (pg == pageWidgets_.end()) return;
    int parent = 0;
    {
        std::lock_guard lock(M().mutex);
        if (Panel* p = M().panel(panel)) parent = p->parent;
    }
    if (parent) bringToFront(parent);
    QTabWidget* tabs = pg->second.first;
    if (tabs->currentIndex() != pg->second.second && tabs->isVisible()) {
        QTabBar* bar = tabs->tabBar();
        Click(bar, bar->tabRect(pg->second.second).center());
    }
}

// What a control's widget shows now, beside the model's value (a typed cell's digits).
std::string QtView::shownText(int panel, int control, int row, int column) {
    flush();
    builtWindowOf(panel);
    auto it = ctrls_.find({panel, control});
    if (it == ctrls_.end() || !it->second->shown) return {};
    return it->second->shown(row, column).toStdString();
}

}  // namespace qd57::ui::qtview
