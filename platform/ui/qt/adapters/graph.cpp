// Graphs: plots and a cursor the user drags.

#include <mutex>

#include "graph_widget.h"
#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildGraph(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* g = new GraphWidget(cell);
    // At least 200 pixels, or c.h if that is taller.
    g->setMinimumHeight(std::max(200, c.h));
    // A move only records the cursor in the model under its mutex. No event is dispatched until
    // the release.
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
    RaiseLeftClickOnPress(g, ph, id);
    raw->take = [g, ph, id](const ViewInput& in) {
        // Only Commit is handled. The current cursor is read from the model under the mutex.
        if (in.verb != ViewInput::Verb::Commit) return InputResult::NoWidget;
        double x = 0, y = 0;
        {
            std::lock_guard lock(M().mutex);
            if (Panel* p = M().panel(ph))
                if (Control* m = p->find(id)) x = m->cursorX, y = m->cursorY;
        }
        // take the cursor where it is and drag it to the new x
        QPointF from = g->pixelOf(x, y);
        // The drag keeps y and changes only x. Without a value it ends where it starts, so only
        // the release's commit is raised.
        QPointF to = g->pixelOf(in.hasValue ? in.value.d : x, y);
        SendMouse(g, QEvent::MouseButtonPress, from, Qt::LeftButton);
        SendMouse(g, QEvent::MouseMove, to, Qt::NoButton);
        SendMouse(g, QEvent::MouseButtonRelease, to, Qt::LeftButton);
        return InputResult::Done;
    };
    raw->sync = [g](const Control& m) { g->setData(m); };
}

}  // namespace qd57::ui::qtview
