// A top-level window as large as its contents want, its frame inside the screen's available
// area. A window manager frames the window only after it is shown: the fit is done again once
// the frame is known.
#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "view_internal.h"

namespace qd57::ui::qtview {
namespace {

QMargins FrameOf(QWidget* w) {
    return w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
}

// What the window's contents want now: a scroll area's wish follows its contents, which its
// layout item does not hear of, and the contents' own wishes settle in a layout pass or two.
QSize Wanted(QWidget* w) {
    QSize want;
    for (int pass = 0; pass < 3; ++pass) {
        for (QScrollArea* area : w->findChildren<QScrollArea*>())
            if (area->window() == w) area->updateGeometry();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QSize now = w->sizeHint();
        if (now == want) break;
        want = now;
    }
    return want;
}

// A dialog window is not put over another shown dialog of the same parent: it goes beside it
// (right, left, below or above) where that lies wholly on the available area.
QPoint ApartFromSiblings(QWidget* w, QRect framed, const QRect& avail) {
    if (!w->parentWidget()) return framed.topLeft();
    std::vector<QRect> others;
    for (QWidget* s : w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (s != w && s->isWindow() && s->isVisible()) others.push_back(s->frameGeometry());
    auto clear = [&](const QRect& r) {
        if (!avail.contains(r)) return false;
        for (const QRect& o : others)
            if (o.intersects(r)) return false;
        return true;
    };
    if (clear(framed)) return framed.topLeft();
    for (const QRect& o : others) {
        const QPoint tries[] = {{o.right() + 1, o.top()},
                                {o.left() - framed.width(), o.top()},
                                {o.left(), o.bottom() + 1},
                                {o.left(), o.top() - framed.height()}};
        for (QPoint at : tries)
            if (clear(QRect(at, framed.size()))) return at;
    }
    return framed.topLeft();
}

void Fit(QWidget* w) {
    QSize want = w->size().expandedTo(Wanted(w));
    if (QScreen* screen = w->screen()) {
        const QMargins m = FrameOf(w);
        const QRect avail = screen->availableGeometry();
        const QSize frame(m.left() + m.right(), m.top() + m.bottom());
        want = want.boundedTo(avail.size() - frame);
        if (want != w->size()) w->resize(want);
        // the framed window moved wholly onto the available area
        QRect framed(w->pos(), want + frame);
        int x = std::clamp(framed.x(), avail.left(), avail.right() + 1 - framed.width());
        int y = std::clamp(framed.y(), avail.top(), avail.bottom() + 1 - framed.height());
        QPoint at = ApartFromSiblings(w, QRect(QPoint(x, y), framed.size()), avail);
        if (at != framed.topLeft()) w->move(at);
    } else if (want != w->size()) {
        w->resize(want);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Fits the window again whenever its frame has changed since the last fit.
class FrameWatch : public QObject {
  public:
    explicit FrameWatch(QWidget* w) : QObject(w), w_(w) {}
    void fitted() { frame_ = FrameOf(w_); }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Expose:
            case QEvent::WindowStateChange: break;
            default: return false;
        }
        if (w_->isVisible() &&
            !(w_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
            FrameOf(w_) != frame_) {
            fitted();
            Fit(w_);
        }
        return false;
    }

  private:
    QWidget* w_;
    QMargins frame_;
};

}  // namespace

void FitFramedWindow(QWidget* w) {
    FrameWatch* watch = nullptr;
    for (QObject* child : w->children())  // no meta-object of its own: qobject_cast cannot tell
        if (auto* fw = dynamic_cast<FrameWatch*>(child)) watch = fw;
    if (!watch) {
        watch = new FrameWatch(w);
        w->installEventFilter(watch);
    }
    watch->fitted();
    Fit(w);
}

}  // namespace qd57::ui::qtview
