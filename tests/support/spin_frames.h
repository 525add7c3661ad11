// What a window shows of its spin boxes' frames and arrows against what the style draws for
// each box as it is now: a box that keeps a drawing of its frame must never show a stale one.
#pragma once

#include <QAbstractSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWidget>
#include <string>

namespace qd57test {

// The style option a spin box paints itself from (the box's own, not one made up here).
struct SpinLook : QAbstractSpinBox {
    static QStyleOptionSpinBox Of(const QAbstractSpinBox* box) {
        QStyleOptionSpinBox opt;
        (box->*&SpinLook::initStyleOption)(&opt);
        return opt;
    }
};

// Empty when every shown spin box of `window` shows in `shown` (a grab of the window) the frame
// and arrows the style draws for it; else what tells the first one that does not.
inline std::string StaleSpinFrame(QWidget* window, const QImage& shown) {
    for (QAbstractSpinBox* box : window->findChildren<QAbstractSpinBox*>()) {
        if (!box->isVisibleTo(window)) continue;
        QRegion ring = box->visibleRegion();
        if (auto* edit = box->findChild<QLineEdit*>()) ring -= edit->geometry();
        if (ring.isEmpty()) continue;
        QImage want = shown.copy();
        {
            QPainter p(&want);
            p.translate(box->mapTo(window, QPoint(0, 0)));
            p.setClipRegion(ring);
            const QStyleOptionSpinBox opt = SpinLook::Of(box);
            box->style()->drawComplexControl(QStyle::CC_SpinBox, &opt, &p, box);
        }
        if (want != shown)
            return "spin box showing \"" + box->text().toStdString() + "\"" +
                   (box->isEnabled() ? "" : " (dimmed)");
    }
    return {};
}

}  // namespace qd57test
