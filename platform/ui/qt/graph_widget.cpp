#include "graph_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace qd57::ui::qtview {

GraphWidget::GraphWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(false);
    // the paint fills the whole widget first: nothing behind it is painted for a replot
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GraphWidget::setData(const Control& c) {
    plots_ = c.plots;
    xAxis_ = c.xAxis;
    yAxis_ = c.yAxis;
    cursorX_ = c.cursorX;
    cursorY_ = c.cursorY;
    update();
}

QRectF GraphWidget::plotArea() const { return QRectF(56, 12, width() - 72, height() - 52); }

void GraphWidget::ranges(double* x0, double* x1, double* y0, double* y1) const {
    auto autoRange = [&](bool isX, double* lo, double* hi) {
        bool any = false;
        for (const auto& p : plots_)
            for (double v : isX ? p.x : p.y)
                if (std::isfinite(v)) {
                    if (!any) *lo = *hi = v;
                    *lo = std::min(*lo, v);
                    *hi = std::max(*hi, v);
                    any = true;
                }
        if (!any) *lo = 0, *hi = 1;
        if (*hi <= *lo) *hi = *lo + 1;
    };
    if (xAxis_.mode == VAL_AUTOSCALE)
        autoRange(true, x0, x1);
    else
        *x0 = xAxis_.min, *x1 = xAxis_.max;
    if (yAxis_.mode == VAL_AUTOSCALE) {
        autoRange(false, y0, y1);
        *y0 = std::min(*y0, 0.0);
        *y1 += (*y1 - *y0) * 0.05;
    } else {
        *y0 = yAxis_.min, *y1 = yAxis_.max;
    }
    if (!(*x1 > *x0)) *x1 = *x0 + 1;
    if (!(*y1 > *y0)) *y1 = *y0 + 1;
}

double GraphWidget::toDataX(double px) const {
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    QRectF a = plotArea();
    double t = (px - a.left()) / a.width();
    return x0 + std::clamp(t, 0.0, 1.0) * (x1 - x0);
}

QPointF GraphWidget::pixelOf(double x, double y) const {
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    QRectF a = plotArea();
    return {a.left() + (x - x0) / (x1 - x0) * a.width(),
            a.bottom() - (y - y0) / (y1 - y0) * a.height()};
}

double GraphWidget::toDataY(double py) const {
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    QRectF a = plotArea();
    double t = (a.bottom() - py) / a.height();
    return y0 + std::clamp(t, 0.0, 1.0) * (y1 - y0);
}

void GraphWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Only the curves are drawn smoothed: the grid and frame are level lines, and smoothing
    // them too made each replot a good part slower.
    p.fillRect(rect(), palette().window());
    QRectF a = plotArea();
    p.fillRect(a, QColor(20, 20, 28));
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    auto mapX = [&](double x) { return a.left() + (x - x0) / (x1 - x0) * a.width(); };
    auto mapY = [&](double y) { return a.bottom() - (y - y0) / (y1 - y0) * a.height(); };

    // grid and tick labels
    QFont small = font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    p.setFont(small);
    for (int i = 0; i <= 5; ++i) {
        double fx = x0 + (x1 - x0) * i / 5, fy = y0 + (y1 - y0) * i / 5;
        p.setPen(QColor(60, 60, 72));
        p.drawLine(QPointF(mapX(fx), a.top()), QPointF(mapX(fx), a.bottom()));
        p.drawLine(QPointF(a.left(), mapY(fy)), QPointF(a.right(), mapY(fy)));
        p.setPen(palette().windowText().color());
        p.drawText(QRectF(mapX(fx) - 40, a.bottom() + 2, 80, 16), Qt::AlignHCenter,
                   QString::number(fx, 'g', 4));
        p.drawText(QRectF(0, mapY(fy) - 8, a.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(fy, 'g', 4));
    }
    p.drawText(QRectF(a.left(), a.bottom() + 18, a.width(), 18), Qt::AlignHCenter,
               QString::fromStdString(xAxis_.label));
    p.save();
    p.translate(12, a.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-a.height() / 2, -10, a.height(), 18), Qt::AlignHCenter,
               QString::fromStdString(yAxis_.label));
    p.restore();

    p.save();
    p.setClipRect(a);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& pl : plots_) {
        QColor col((pl.color >> 16) & 0xFF, (pl.color >> 8) & 0xFF, pl.color & 0xFF);
        p.setPen(QPen(col, 1.0));
        QPolygonF poly;
        for (size_t i = 0; i < pl.x.size() && i < pl.y.size(); ++i)
            if (std::isfinite(pl.x[i]) && std::isfinite(pl.y[i]))
                poly << QPointF(mapX(pl.x[i]), mapY(pl.y[i]));
        p.drawPolyline(poly);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // cursor
    p.setPen(QPen(QColor(255, 220, 0), 1, Qt::DashLine));
    double cx = mapX(cursorX_), cy = mapY(cursorY_);
    p.drawLine(QPointF(cx, a.top()), QPointF(cx, a.bottom()));
    p.drawLine(QPointF(a.left(), cy), QPointF(a.right(), cy));
    p.restore();

    // legend
    int ly = static_cast<int>(a.top()) + 6;
    for (const auto& pl : plots_) {
        if (pl.legend.empty()) continue;
        QString text = QString::fromStdString(pl.legend);
        int w = p.fontMetrics().horizontalAdvance(text) + 34;
        QRectF box(a.right() - w - 6, ly, w, 18);
        p.fillRect(box, QColor(255, 255, 255, 220));
        QColor col((pl.color >> 16) & 0xFF, (pl.color >> 8) & 0xFF, pl.color & 0xFF);
        p.setPen(QPen(col, 2));
        p.drawLine(QPointF(box.left() + 4, box.center().y()),
                   QPointF(box.left() + 24, box.center().y()));
        p.setPen(Qt::black);
        p.drawText(box.adjusted(28, 0, 0, 0), Qt::AlignVCenter, text);
        ly += 20;
    }
}

void GraphWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        if (onRightClick) onRightClick();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        cursorX_ = toDataX(e->position().x());
        cursorY_ = toDataY(e->position().y());
        if (onCursorMoved) onCursorMoved(cursorX_, cursorY_);
        update();
    }
}

void GraphWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    cursorX_ = toDataX(e->position().x());
    cursorY_ = toDataY(e->position().y());
    if (onCursorMoved) onCursorMoved(cursorX_, cursorY_);
    update();
}

void GraphWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    if (onCursorReleased) onCursorReleased(cursorX_, cursorY_);
}

}  // namespace qd57::ui::qtview
