// Graphs: plots and a cursor the user drags.

#include <mutex>

#include "graph_widget.h"
#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildGraph(const CtrlBuild& bld) {
    const Control& c = bld.c;
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    const int ph = raw->panel, id = raw->id;
    auto* g = new GraphWidget(cell);
    g->setMinimumHeight(std::max(200, c.h));
    g->onCursorMoved = [ph, id](double x, double y) {
        {
            std::lock_guard lock(M().mutex);
            if (Panel* p = M().panel(ph))
                if (Control* m = p->find(id)) m->cursorX = x, m->cursorY = y;
        }
    };
    g->onCursorReleased = [ph, id](double, double) {
        if (!M().blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_COMMIT, 0, 0);
    };
    g->onRightClick = [ph, id] {
        if (!M().blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_RIGHT_CLICK, 0, 0);
    };
    bld.labelled(g, true);
    raw->sync = [g](const Control& m) { g->setData(m); };
}

}  // namespace qd57::ui::qtview
