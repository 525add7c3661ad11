// Indicators that take no input: lights, meters and pictures.
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <algorithm>

#include "view_internal.h"

namespace qd57::ui::qtview {

namespace {
QPixmap DrawLed(QColor rim, QColor face) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(rim);
    g.setBrush(face);
    g.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    return p;
}

// The two faces of a light, drawn once.
const QPixmap& LedPixmap(bool on) {
    static const QPixmap faces[2] = {DrawLed(QColor(0x11, 0x11, 0x11), QColor(0x3a, 0x3a, 0x3a)),
                                     DrawLed(QColor(0x14, 0x52, 0x14), QColor(0x2e, 0xcc, 0x40))};
    return faces[on ? 1 : 0];
}
}  // namespace

void BuildLed(const CtrlBuild& bld) {
    const Control& c = bld.c;
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    auto* led = new QLabel(cell);
    led->setFixedSize(16, 16);
    auto* l = new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(led);
    raw->label = new QLabel(Q(c.label), cell);
    l->addWidget(raw->label, 1);
    raw->input = led;
    raw->sync = [led](const Control& m) {
        // a pixmap swap repaints the light alone; a style sheet would re-polish the widget
        const int on = m.value.i != 0;
        if (led->property("on").isValid() && led->property("on").toInt() == on) return;
        led->setProperty("on", on);
        led->setPixmap(LedPixmap(on != 0));
    };
}

void BuildMeter(const CtrlBuild& bld) {
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    auto* bar = new QProgressBar(cell);
    bar->setTextVisible(true);
    bar->setMinimumWidth(160);
    bld.labelled(bar, false);
    raw->sync = [bar](const Control& m) {
        auto clampInt = [](double d) {
            return static_cast<int>(std::clamp(d, -2147483647.0, 2147483647.0));
        };
        if (bar->minimum() != clampInt(m.min) || bar->maximum() != clampInt(m.max))
            bar->setRange(clampInt(m.min), clampInt(m.max));
        bar->setValue(clampInt(std::clamp(static_cast<double>(m.value.i), m.min, m.max)));
        if (bar->format() != QString::number(m.value.i)) bar->setFormat(QString::number(m.value.i));
    };
}

void BuildPicture(const CtrlBuild& bld) {
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    auto* pic = new QLabel(cell);
    pic->setAlignment(Qt::AlignCenter);
    auto* l = new QHBoxLayout(cell);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(pic);
    raw->input = pic;
    raw->sync = [pic](const Control& m) {
        if (m.picture.empty())
            pic->clear();
        else
            pic->setPixmap(QPixmap(Q(m.picture)));
    };
}

}  // namespace qd57::ui::qtview
