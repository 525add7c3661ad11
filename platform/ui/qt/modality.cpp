// Modality and input routing: a modal pop-up or dialog blocks the input of the panels under it,
// and blocking work that keeps a pop-up painted takes in the window system's events without
// carrying out any of their input.
#include <QApplication>
#include <QTimer>

#include "qt_view.h"

namespace qd57::ui::qtview {

void UserEdit(int panel, int control, const Value& v, bool commitAlways) {
    if (M().blocked(panel)) return;
    if (UserSetValue(panel, control, v)) DispatchCtrlEvent(panel, control, EVENT_VAL_CHANGED, 0, 0);
    if (commitAlways) DispatchCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
}

bool Pumping() { return gView && gView->pumping(); }

// What the program posted never runs inside blocking work: it waits for the work's end.
void QtView::runPosted(const std::function<void()>& fn) {
    if (gView && gView->pumping_) {
        QTimer::singleShot(10, qApp, [fn] { runPosted(fn); });
        return;
    }
    fn();
}

void QtView::keepPopupPainted() {
    // at most every 40 ms: often enough to be seen moving, rarely enough to cost nothing
    auto now = std::chrono::steady_clock::now();
    if (now - lastPaint_ < std::chrono::milliseconds(40)) return;
    lastPaint_ = now;
    int top = 0;
    {
        std::lock_guard lock(M().mutex);
        if (!M().popups.empty()) top = M().popups.back();
    }
    if (!top || !windowOf(top)) return;
    // the pass paints what changed in the pop-up (its progress), not the whole window
    dropPendingInput();
}

void QtView::dropPendingInput() {
    if (!isUiThread() || pumping_) return;
    flush();
    // The window system's events are taken in: input is dropped by the filter, paints
    // are done. What the program posted and its timers wait until the pump is over.
    pumping_ = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 0);
    pumping_ = false;
}

// Input that a modal pop-up keeps from its panels, and any input while blocking work
// keeps a pop-up painted, goes nowhere: it is not kept for after the pop-up.
bool QtView::eventFilter(QObject* obj, QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Close: break;
        default: return false;
    }
    if (pumping_) {
        e->ignore();
        return true;
    }
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w || e->type() == QEvent::Close) return false;
    int panel = panelOfWindow(w->window());
    return panel && M().blocked(panel);
}

int QtView::panelOfWindow(QWidget* win) {
    for (auto& [h, w] : windows_)
        if (w == win) return h;
    return 0;
}

}  // namespace qd57::ui::qtview
