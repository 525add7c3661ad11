// Indicators that take no input: lights, meters and pictures.
#include <QHBoxLayout>
#include <QPixmap>
#include <QProgressBar>
#include <algorithm>

#include "view_internal.h"

namespace qd57::ui::qtview {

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
        // style sheets are costly to apply: only when the light changes
        int on = m.value.i != 0;
        if (led->property("on").isValid() && led->property("on").toInt() == on) return;
        led->setProperty("on", on);
        led->setStyleSheet(on ? "background:#2ecc40;border-radius:8px;border:1px solid #145214;"
                              : "background:#3a3a3a;border-radius:8px;border:1px solid #111;");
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
