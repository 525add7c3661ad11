// The Qt view of the panel model: a window per top-level panel, widgets per control, and user
// input turned into the model's events. Model changes from any thread are coalesced and
// carried out on the user-interface thread. This file holds the view's life and its event loop;
// the other jobs have a file each.
#include <QApplication>
#include <QThread>
#include <QTimer>

#include "qt_view.h"
#include "utility/event_hooks.h"

namespace qd57::ui::qtview {

QtView* gView = nullptr;

QtView::QtView() {
    gView = this;
    qApp->installEventFilter(this);
    qd57::hooks::Install([] { return gView && gView->isUiThread(); },
                         [](int ms) {
                             if (gView) gView->processEvents(ms);
                         });
    qd57::hooks::InstallKeepPainted([] {
        if (gView) gView->keepPopupPainted();
    });
}

// A panel not displayed yet costs nothing at start-up: its window is built when it is first
// displayed or asked about.
void QtView::panelCreated(int panel) {
    onUi([this, panel] {
        if (canWait(panel))
            unbuilt_.insert(panel);
        else
            build(panel);
    });
}
void QtView::panelDiscarded(int panel) {
    onUi([this, panel] { destroy(panel); });
}

int QtView::runLoop() {
    QEventLoop loop;
    loops_.push_back(&loop);
    int r = loop.exec();
    loops_.pop_back();
    return r;
}
void QtView::quitLoop(int code) {
    onUi([this, code] {
        if (!loops_.empty()) loops_.back()->exit(code);
    });
}
void QtView::processEvents(int maxMs) {
    flush();
    QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(0, maxMs));
}
bool QtView::isUiThread() { return QThread::currentThread() == qApp->thread(); }
void QtView::post(std::function<void()> fn, int delayMs) {
    QMetaObject::invokeMethod(
        qApp,
        [fn = std::move(fn), delayMs] {
            QTimer::singleShot(delayMs, qApp, [fn] { runPosted(fn); });
        },
        Qt::QueuedConnection);
}

QWidget* QtView::windowOf(int panel) {
    if (unbuilt_.count(panel)) {
        bool displayed = false;
        {
            std::lock_guard lock(M().mutex);
            if (Panel* p = M().panel(panel)) displayed = p->displayed;
        }
        if (!displayed) return nullptr;
        return builtWindowOf(panel);
    }
    auto it = windows_.find(panel);
    return it == windows_.end() ? nullptr : it->second;
}

QWidget* QtView::builtWindowOf(int panel) {
    int root = M().rootOf(panel);
    if (unbuilt_.erase(root)) build(root);
    auto it = windows_.find(root);
    return it == windows_.end() ? nullptr : it->second;
}

// Used by tests and tools that want a screenshot of a panel's window.
QWidget* WindowOfPanel(int panel) { return gView ? gView->builtWindowOf(panel) : nullptr; }
void FlushView() {
    if (gView) gView->flush();
}

}  // namespace qd57::ui::qtview
