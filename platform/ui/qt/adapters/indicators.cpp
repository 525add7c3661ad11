// Indicators that take no input: lights, meters and pictures.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <memory>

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

void PaintsAllOfItself(QWidget* w) {
    // The classic style fills a field's whole rectangle, its sunken frame and its face; a
    // check box or a label is filled with the plain face it stands on.
    if (w->style()->name().compare("windows", Qt::CaseInsensitive) != 0) return;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        spin->setAttribute(Qt::WA_OpaquePaintEvent);
        if (auto* inner = spin->findChild<QLineEdit*>())
            inner->setAttribute(Qt::WA_OpaquePaintEvent);
    } else if (qobject_cast<QLineEdit*>(w)) {
        w->setAttribute(Qt::WA_OpaquePaintEvent);
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QLabel*>(w)) {
        w->setAutoFillBackground(true);
    }
}

void BuildLed(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* led = new QLabel(cell);
    led->setFixedSize(16, 16);
    PaintsAllOfItself(led);
    auto* l = new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(led);
    raw->label = new QLabel(Q(c.label), cell);
    l->addWidget(raw->label, 1);
    raw->input = led;
    raw->sync = [led, shown = std::make_shared<int>(-1)](const Control& m) {
        // a pixmap swap repaints the light alone; a style sheet would re-polish the widget
        const int on = m.value.i != 0;
        if (*shown == on) return;
        *shown = on;
        led->setPixmap(LedPixmap(on != 0));
    };
}

// A bar between its range's ends, each end written under it, and the value written beside it
// (inside a bar the text is cut by the bar's edge and lost on a dark fill).
void BuildMeter(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* box = new QWidget(cell);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    auto* bar = new QProgressBar(box);
    bar->setTextVisible(false);
    bar->setMinimumWidth(160);
    auto* lo = new QLabel(box);
    auto* hi = new QLabel(box);
    auto* value = new QLabel(box);
    lo->setObjectName("meterMin");
    hi->setObjectName("meterMax");
    value->setObjectName("meterValue");
    hi->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = lo->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lo->setFont(small);
    hi->setFont(small);
    grid->addWidget(bar, 0, 0, 1, 2);
    grid->addWidget(value, 0, 2);
    grid->addWidget(lo, 1, 0);
    grid->addWidget(hi, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    bld.labelled(box, false);
    raw->sync = [bar, lo, hi, value](const Control& m) {
        // the bar works in whole steps: a double meter (a percentage) in thousandths
        const bool real = m.type == DataType::Double;
        const double scale = real ? 1000.0 : 1.0;
        auto step = [scale](double d) {
            return static_cast<int>(std::clamp(d * scale, -2147483647.0, 2147483647.0));
        };
        const double v = real ? m.value.d : static_cast<double>(m.value.i);
        if (bar->minimum() != step(m.min) || bar->maximum() != step(m.max))
            bar->setRange(step(m.min), step(m.max));
        bar->setValue(step(std::clamp(v, m.min, m.max)));
        auto text = [&m, real](double d) {
            return real ? QString::number(d, 'f', m.precision) : QString::number(std::llround(d));
        };
        QString unit = m.unit.empty() ? QString() : " " + Q(m.unit);
        QString t = text(v) + unit;
        if (value->text() != t) {
            value->setText(t);
            // room for the longest value of the range, so the text never jumps or gets cut
            int w = 0;
            for (double d : {m.min, m.max, v})
                w = std::max(w, value->fontMetrics().horizontalAdvance(text(d) + unit + "-"));
            value->setMinimumWidth(w);
        }
        if (lo->text() != text(m.min)) lo->setText(text(m.min));
        if (hi->text() != text(m.max)) hi->setText(text(m.max));
    };
}

void BuildPicture(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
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
