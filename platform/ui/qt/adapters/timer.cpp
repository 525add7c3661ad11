// Timers: no widget, a Qt timer that ticks the control's callback at the control's interval
// while it is enabled.
#include <QTimer>
#include <cmath>

#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildTimer(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* t = new QTimer(cell->parentWidget());
    delete cell;
    raw->cell = nullptr;
    raw->timer = t;
    QObject::connect(t, &QTimer::timeout, [raw, ph, id] {
        // A modal pop-up or dialog holds the timers of the panels it blocks; a tick
        // whose callback is still running is not repeated.
        if (raw->ticking || raw->syncing || Pumping() || M().blocked(ph)) return;
        raw->ticking = true;
        DispatchCtrlEvent(ph, id, EVENT_TIMER_TICK, 0, 0);
        raw->ticking = false;
    });
    raw->sync = [t](const Control& m) {
        int ms = std::max(1, static_cast<int>(std::lround(m.interval * 1000)));
        if (t->interval() != ms) t->setInterval(ms);
        if (m.enabled && !t->isActive()) t->start();
        if (!m.enabled && t->isActive()) t->stop();
    };
}

}  // namespace qd57::ui::qtview
