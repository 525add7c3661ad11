/*
 * Draws plots as polylines over a cached frame, and moves a cross-hair cursor with the left mouse
 * button. setData copies the model's plots, axes and cursor, and picks a repaint of the plot area
 * alone or of the whole widget. ranges works out the scale afresh on every call; paintEvent, the
 * tick numbers and the mouse mapping all read it, so none of them holds a stale scale. paintEvent
 * redraws the frame pixmap and the tick glyph images only when the FrameKey differs, then draws
 * the ticks, curves, cursor and legend over a copy of it. Presses, drags and right clicks are
 * reported through the std::function members.
 */
#include "graph_widget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace qd57::ui::qtview {

GraphWidget::GraphWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without tracking, moves arrive only while a button is held, so mouseMoveEvent sees drags
    // alone.
    setMouseTracking(false);
    // the paint fills the whole widget first: nothing behind it is painted for a replot
    setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {

// setData uses this to tell a change of scale or axis name from a change of data only.
bool SameAxis(const Axis& a, const Axis& b) {
    return a.mode == b.mode && a.min == b.min && a.max == b.max && a.label == b.label;
}

// std::equal is given both ends, so lists of different lengths compare unequal; every x and y
// value is compared.
bool SamePlots(const std::vector<Plot>& a, const std::vector<Plot>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Plot& l, const Plot& r) {
        return l.handle == r.handle && l.color == r.color && l.lineStyle == r.lineStyle &&
               l.legend == r.legend && l.x == r.x && l.y == r.y;
    });
}

// One point below the widget's font, but never under 7: 9 gives 8 and 7.5 gives 7. A font sized in
// pixels reports -1 points and gets 7.
QFont TickFont(QFont f) {
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
    return f;
}

}  // namespace

// Returns early when nothing drawn changes. Otherwise it compares the scale before and after the
// copy, because autoscaling can move the scale while the axes stay equal.
void GraphWidget::setData(const Control& c) {
    const bool sameAxes = SameAxis(xAxis_, c.xAxis) && SameAxis(yAxis_, c.yAxis);
    if (sameAxes && SamePlots(plots_, c.plots) && cursorX_ == c.cursorX && cursorY_ == c.cursorY)
        return;  // a sync for the label or the dimming: nothing of the graph changed
    // Each array holds x0, x1, y0, y1 in that order.
    double before[4], after[4];
    ranges(&before[0], &before[1], &before[2], &before[3]);
    plots_ = c.plots;
    xAxis_ = c.xAxis;
    yAxis_ = c.yAxis;
    cursorX_ = c.cursorX;
    cursorY_ = c.cursorY;
    ranges(&after[0], &after[1], &after[2], &after[3]);
    // Where the scale stays, the tick numbers and axis names do too: only the plot area changes.
    if (sameAxes && std::equal(before, before + 4, after))
        updatePlotArea();
    else
        update();
}

// Widened by a pixel on each side, so the border lines of the area are repainted too.
void GraphWidget::updatePlotArea() { update(plotArea().toAlignedRect().adjusted(-1, -1, 1, 1)); }

// Margins of 56 left, 12 top, 16 right and 40 bottom. A 420x260 widget gives a 348x208 area at
// (56, 12).
QRectF GraphWidget::plotArea() const { return QRectF(56, 12, width() - 72, height() - 52); }

void GraphWidget::ranges(double* x0, double* x1, double* y0, double* y1) const {
    auto autoRange = [&](bool isX, double* lo, double* hi) {
        bool any = false;
        for (const auto& p : plots_)
            for (double v : isX ? p.x : p.y)
                if (std::isfinite(v)) {
                    // The first finite value sets both bounds.
                    if (!any) *lo = *hi = v;
                    *lo = std::min(*lo, v);
                    *hi = std::max(*hi, v);
                    any = true;
                }
        // With no finite value at all the range is 0 to 1; a single value v gives v to v+1.
        if (!any) *lo = 0, *hi = 1;
        if (*hi <= *lo) *hi = *lo + 1;
    };
    if (xAxis_.mode == VAL_AUTOSCALE)
        autoRange(true, x0, x1);
    else
        *x0 = xAxis_.min, *x1 = xAxis_.max;
    // The autoscaled y range always takes in zero and gets 5% headroom on top. Values 2..10 give 0
    // to 10.5, and -4..6 gives -4 to 6.5.
    if (yAxis_.mode == VAL_AUTOSCALE) {
        autoRange(false, y0, y1);
        *y0 = std::min(*y0, 0.0);
        *y1 += (*y1 - *y0) * 0.05;
    } else {
        *y0 = yAxis_.min, *y1 = yAxis_.max;
    }
    // A fixed axis whose max is not above its min gets a width of one, so the mappings never
    // divide by zero.
    if (!(*x1 > *x0)) *x1 = *x0 + 1;
    if (!(*y1 > *y0)) *y1 = *y0 + 1;
}

// The fraction is clamped, so a press outside the area puts the cursor on the nearest edge. With
// left 56 and width 348, px 230 gives t = 0.5, the middle of the range.
double GraphWidget::toDataX(double px) const {
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    QRectF a = plotArea();
    double t = (px - a.left()) / a.width();
    return x0 + std::clamp(t, 0.0, 1.0) * (x1 - x0);
}

// Same mapping as paintEvent's, but unclamped: a point outside the range lands outside the area.
QPointF GraphWidget::pixelOf(double x, double y) const {
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    QRectF a = plotArea();
    return {a.left() + (x - x0) / (x1 - x0) * a.width(),
            a.bottom() - (y - y0) / (y1 - y0) * a.height()};
}

// Measured up from the bottom, since pixel y grows downward.
double GraphWidget::toDataY(double py) const {
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    QRectF a = plotArea();
    double t = (a.bottom() - py) / a.height();
    return y0 + std::clamp(t, 0.0, 1.0) * (y1 - y0);
}

// Holds what drawFrame and drawTickGlyphs read; the plot area follows from the size. A change in
// any of these makes paintEvent redraw both.
GraphWidget::FrameKey GraphWidget::frameKey() const {
    return {size(),
            devicePixelRatioF(),
            palette().window().color().rgba(),
            palette().windowText().color().rgba(),
            font().toString(),
            QString::fromStdString(xAxis_.label),
            QString::fromStdString(yAxis_.label)};
}

// The background, the plot area, the grid and the axis names: none depends on the data (the
// grid lines sit at fixed fifths of the plot area whatever the scale).
void GraphWidget::drawFrame(QPainter& p) const {
    p.fillRect(rect(), palette().window());
    const QRectF a = plotArea();
    p.fillRect(a, QColor(20, 20, 28));
    p.setPen(QColor(60, 60, 72));
    // Six lines each way at i = 0..5, so the borders of the area are grid lines too.
    for (int i = 0; i <= 5; ++i) {
        const double x = a.left() + a.width() * i / 5, y = a.bottom() - a.height() * i / 5;
        p.drawLine(QPointF(x, a.top()), QPointF(x, a.bottom()));
        p.drawLine(QPointF(a.left(), y), QPointF(a.right(), y));
    }
    p.setFont(TickFont(font()));
    p.setPen(palette().windowText().color());
    p.drawText(QRectF(a.left(), a.bottom() + 18, a.width(), 18), Qt::AlignHCenter,
               QString::fromStdString(xAxis_.label));
    // Moves to x 12 at the area's middle height and turns so the y name reads bottom to top,
    // centred on that point.
    p.translate(12, a.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-a.height() / 2, -10, a.height(), 18), Qt::AlignHCenter,
               QString::fromStdString(yAxis_.label));
}

// The numbers along the axes, put together from the kept glyphs; a number holding another
// character (inf, nan) is drawn as text.
void GraphWidget::drawTicks(QPainter& p, const QRect& dirty) const {
    const QRectF a = plotArea();
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    const QFont small = TickFont(font());
    const QFontMetricsF fm(small);
    const double h = fm.ascent() + fm.descent();
    const char* chars = kTickChars;
    auto glyphs = [&](const QString& s, std::vector<const TickGlyph*>* out) {
        out->clear();
        for (QChar ch : s) {
            // Non-ASCII gives null. For a NUL character strchr finds the terminator, which !*at
            // refuses. The size check refuses a glyph not yet drawn.
            const char* at = ch.unicode() < 128 ? std::strchr(chars, ch.toLatin1()) : nullptr;
            if (!at || !*at || tickGlyphs_.size() <= size_t(at - chars)) return false;
            out->push_back(&tickGlyphs_[at - chars]);
        }
        return true;
    };
    std::vector<const TickGlyph*> run;
    // Right-aligns the y numbers and centres the x numbers. A number wholly outside the repainted
    // rectangle is skipped.
    auto draw = [&](const QString& s, double centre, bool alignRight, double top) {
        const bool cached = glyphs(s, &run);
        double w = 0;
        if (cached)
            for (const TickGlyph* g : run) w += g->advance;
        else
            w = fm.horizontalAdvance(s);
        const double left = alignRight ? centre - w : centre - w / 2;
        if (!QRectF(left, top, w, h).intersects(dirty)) return;
        if (!cached) {
            p.drawText(QPointF(left, top + fm.ascent()), s);
            return;
        }
        double x = left;
        // Positions are rounded so each glyph image lands on whole pixels; the image is shifted
        // left by its margin.
        const double y = std::round(top);
        for (const TickGlyph* g : run) {
            p.drawImage(QPointF(std::round(x) - kGlyphMargin, y), g->image);
            x += g->advance;
        }
    };
    p.setFont(small);
    p.setPen(palette().windowText().color());
    // Four significant digits at each grid line: x from 0 to 10 gives 0, 2, 4, 6, 8, 10. A value
    // such as 1234567 prints as 1.235e+06, built only from cached characters.
    for (int i = 0; i <= 5; ++i) {
        draw(QString::number(x0 + (x1 - x0) * i / 5, 'g', 4), a.left() + a.width() * i / 5, false,
             a.bottom() + 2);
        draw(QString::number(y0 + (y1 - y0) * i / 5, 'g', 4), a.left() - 4, true,
             a.bottom() - a.height() * i / 5 - h / 2);
    }
}

// Images are sized in device pixels at the given ratio and drawn in the text colour, so they must
// be redrawn whenever the frame key changes.
void GraphWidget::drawTickGlyphs(qreal ratio) {
    const QFont small = TickFont(font());
    const QFontMetricsF fm(small);
    const int h = static_cast<int>(std::ceil(fm.ascent() + fm.descent()));
    tickGlyphs_.clear();
    for (const char* c = kTickChars; *c; ++c) {
        TickGlyph g;
        g.advance = fm.horizontalAdvance(QChar(*c));
        // The advance rounded up, plus the margin on both sides.
        const int w = static_cast<int>(std::ceil(g.advance)) + 2 * kGlyphMargin;
        g.image = QImage((QSizeF(w, h) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        g.image.setDevicePixelRatio(ratio);
        // A transparent fill, so only the glyph's own pixels cover the frame.
        g.image.fill(Qt::transparent);
        QPainter ip(&g.image);
        ip.setFont(small);
        ip.setPen(palette().windowText().color());
        ip.drawText(QPointF(kGlyphMargin, fm.ascent()), QString(QChar(*c)));
        tickGlyphs_.push_back(std::move(g));
    }
}

void GraphWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const FrameKey key = frameKey();
    // The glyphs are redrawn with the frame, since both depend on the same font, colour and ratio.
    if (frame_.isNull() || !(key == frameKey_)) {
        // Sized in device pixels with the ratio set, so drawing at 0,0 covers the widget at its
        // logical size.
        frame_ = QPixmap((QSizeF(size()) * key.ratio).toSize());
        frame_.setDevicePixelRatio(key.ratio);
        QPainter fp(&frame_);
        drawFrame(fp);
        drawTickGlyphs(key.ratio);
        frameKey_ = key;
    }
    p.drawPixmap(0, 0, frame_);
    drawTicks(p, e->rect());

    // Only the curves are drawn smoothed: the grid and frame are level lines, and smoothing
    // them too made each replot a good part slower.
    const QRectF a = plotArea();
    double x0, x1, y0, y1;
    ranges(&x0, &x1, &y0, &y1);
    // The same mapping as pixelOf, with the ranges computed once for the whole paint.
    auto mapX = [&](double x) { return a.left() + (x - x0) / (x1 - x0) * a.width(); };
    auto mapY = [&](double y) { return a.bottom() - (y - y0) / (y1 - y0) * a.height(); };

    p.save();
    p.setClipRect(a);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& pl : plots_) {
        // The colour is packed as 0xRRGGBB: 0xFF8000 gives 255, 128, 0.
        QColor col((pl.color >> 16) & 0xFF, (pl.color >> 8) & 0xFF, pl.color & 0xFF);
        p.setPen(QPen(col, 1.0));
        QPolygonF poly;
        // Points are taken up to the shorter of x and y. Non-finite points are dropped and the
        // points on either side are joined across the gap.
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
    p.setFont(TickFont(font()));
    // Legend boxes stack down from the area's top right, 20 apart; a plot without a legend takes
    // no slot.
    int ly = static_cast<int>(a.top()) + 6;
    for (const auto& pl : plots_) {
        if (pl.legend.empty()) continue;
        QString text = QString::fromStdString(pl.legend);
        // The 34 leaves room for the sample line from 4 to 24, the text from 28 and a gap after
        // it.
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

// A right click only calls back; the cursor stays where it is.
void GraphWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        if (onRightClick) onRightClick();
        return;
    }
    // A press starts a drag and moves the cursor at once; only the plot area is repainted.
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        cursorX_ = toDataX(e->position().x());
        cursorY_ = toDataY(e->position().y());
        if (onCursorMoved) onCursorMoved(cursorX_, cursorY_);
        updatePlotArea();
    }
}

void GraphWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    cursorX_ = toDataX(e->position().x());
    cursorY_ = toDataY(e->position().y());
    if (onCursorMoved) onCursorMoved(cursorX_, cursorY_);
    updatePlotArea();
}

// onCursorMoved has already reported each step of the drag; this reports the final position.
void GraphWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    if (onCursorReleased) onCursorReleased(cursorX_, cursorY_);
}

}  // namespace qd57::ui::qtview
