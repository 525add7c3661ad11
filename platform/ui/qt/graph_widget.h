// A small time-series graph: plots as polylines, two axes with ticks, a legend and one
// cross-hair cursor that the user drags with the mouse.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/model.h"

namespace qd57::ui::qtview {

class GraphWidget : public QWidget {
  public:
    explicit GraphWidget(QWidget* parent = nullptr);
    void setData(const Control& c);
    // Where a point of the data lies in the widget.
    QPointF pixelOf(double x, double y) const;
    // Called with the cursor's new x when the user lets go of it, and on right clicks.
    std::function<void(double x, double y)> onCursorMoved;
    std::function<void(double x, double y)> onCursorReleased;
    std::function<void()> onRightClick;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    QSize sizeHint() const override { return {420, 260}; }

  private:
    // What the cached frame (fills, grid, axis names) was drawn for.
    struct FrameKey {
        QSize size;
        qreal ratio = 0;
        QRgb window = 0, text = 0;
        QString font, xLabel, yLabel;
        bool operator==(const FrameKey&) const = default;
    };
    FrameKey frameKey() const;
    void drawFrame(QPainter& p) const;
    void drawTicks(QPainter& p, const QRect& dirty) const;
    void drawTickGlyphs(qreal ratio);
    void updatePlotArea();
    QRectF plotArea() const;
    void ranges(double* x0, double* x1, double* y0, double* y1) const;
    double toDataX(double px) const;
    double toDataY(double py) const;

    std::vector<Plot> plots_;
    Axis xAxis_, yAxis_;
    double cursorX_ = 0, cursorY_ = 0;
    bool dragging_ = false;
    // The parts a replot leaves as they were, drawn once: a replot paints the curves and the
    // tick numbers over a copy of it.
    QPixmap frame_;
    FrameKey frameKey_;
    // The characters of the tick numbers, each drawn once with the frame: a number is put
    // together from them (shaping and smoothing each number anew cost most of a replot).
    struct TickGlyph {
        QImage image;
        double advance = 0;
    };
    static constexpr const char* kTickChars = "0123456789.-+e";
    static constexpr int kGlyphMargin = 2;  // room for a glyph reaching past its advance
    std::vector<TickGlyph> tickGlyphs_;
};

}  // namespace qd57::ui::qtview
