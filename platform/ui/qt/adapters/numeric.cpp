// Numeric controls: spin boxes held to the control's type and range.
#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "view_internal.h"

namespace qd57::ui::qtview {
namespace {

// A spin box's frame and arrows are drawn by the style from the box's look alone (its style
// option, font and pixel ratio). A refresh that dims and undims fields, or turns an arrow on and
// off at an end of the range, goes back and forth between two looks: each box keeps the last
// two drawn, and a repaint in one of them costs a copy, not the style's drawing.
class DrawnFrame {
  public:
    void paint(QAbstractSpinBox* box, const QStyleOptionSpinBox& opt) {
        const qreal dpr = box->devicePixelRatioF();
        int i = 0;
        while (i < 2 && !looks_[i].same(box, opt, dpr)) ++i;
        if (i == 2) looks_[i = 1 - last_].draw(box, opt, dpr);
        last_ = i;
        QPainter p(box);
        p.drawPixmap(0, 0, looks_[i].pixmap);
    }

  private:
    struct Look {
        QPixmap pixmap;
        QStyleOptionSpinBox opt;
        const QStyle* style = nullptr;
        qreal dpr = 0;
        QFont font;
        bool same(const QAbstractSpinBox* box, const QStyleOptionSpinBox& o, qreal r) const {
            return !pixmap.isNull() && style == box->style() && dpr == r && o.rect == opt.rect &&
                   o.state == opt.state && o.direction == opt.direction &&
                   o.subControls == opt.subControls &&
                   o.activeSubControls == opt.activeSubControls &&
                   o.buttonSymbols == opt.buttonSymbols && o.stepEnabled == opt.stepEnabled &&
                   o.frame == opt.frame && o.palette == opt.palette && font == box->font();
        }
        void draw(QAbstractSpinBox* box, const QStyleOptionSpinBox& o, qreal r) {
            pixmap = QPixmap(o.rect.size() * r);
            pixmap.setDevicePixelRatio(r);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            // what a painter on the widget itself starts with
            p.setPen(box->palette().color(box->foregroundRole()));
            p.setBackground(box->palette().brush(box->backgroundRole()));
            p.setFont(box->font());
            box->style()->drawComplexControl(QStyle::CC_SpinBox, &o, &p, box);
            opt = o;
            style = box->style();
            dpr = r;
            font = box->font();
        }
    };
    Look looks_[2];
    int last_ = 0;
};

// A spin box that takes a typed number outside its range and holds it to the range on Enter
// (a user typing 50 into 0..10 gets 10, not 5), commits on Enter also when the value stays,
// and keeps a sensible width whatever its range.
template <class Base>
class NumericBox : public Base {
  public:
    explicit NumericBox(QWidget* parent) : Base(parent) {
        this->setLocale(QLocale::c());
        QObject::connect(this->lineEdit(), &QLineEdit::textEdited, [this] {
            editing_ = true;
            changed = false;
        });
        QObject::connect(this, &QAbstractSpinBox::editingFinished, [this] {
            if (!editing_) return;
            editing_ = false;
            if (onEditEnded) onEditEnded();
        });
    }
    std::function<void()> onEnterUnchanged;  // Enter that changed nothing
    std::function<void()> onEditEnded;       // a typed edit ended by Enter or the focus leaving
    std::function<void()> onEditDropped;     // a typed edit dropped by Escape
    bool changed = false;                    // set by the value-changed handler
    // The user has typed into the box and not yet finished: a refresh leaves it alone.
    bool editInProgress() const { return editing_ && this->hasFocus(); }
    // Shows `v` also when the box already holds it but its text is the user's.
    void show(decltype(std::declval<Base>().value()) v) {
        if (this->value() != v) {
            // A new value repaints the whole box, though its frame and arrows change only when
            // an arrow turns on or off at an end of the range: the editor repaints its text.
            const auto arrows = this->stepEnabled();
            const bool held = this->testAttribute(Qt::WA_UpdatesDisabled);
            this->setAttribute(Qt::WA_UpdatesDisabled, true);
            this->setValue(v);
            this->setAttribute(Qt::WA_UpdatesDisabled, held);
            if (this->stepEnabled() != arrows) this->update();
        }
        QString text = this->prefix() + this->textFromValue(this->value()) + this->suffix();
        if (this->lineEdit()->text() != text) this->lineEdit()->setText(text);
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && editing_) {
            editing_ = false;
            if (onEditDropped) onEditDropped();
            this->selectAll();
            e->accept();
            return;
        }
        bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter) changed = false;
        Base::keyPressEvent(e);
        if (enter && !changed && !this->isReadOnly() && onEnterUnchanged) onEnterUnchanged();
    }
    QValidator::State validate(QString& text, int& pos) const override {
        QValidator::State s = Base::validate(text, pos);
        if (s != QValidator::Invalid) return s;
        // a sign or a number out of range may be on its way to one in range; Enter holds it there
        QString t = text.trimmed();
        if (!this->prefix().isEmpty() && t.startsWith(this->prefix()))
            t.remove(0, this->prefix().size());
        double v;
        return t == "-" || t == "+" || Parse(text, &v) ? QValidator::Intermediate : s;
    }
    void fixup(QString& text) const override {
        double v;
        if (!Parse(text, &v)) return Base::fixup(text);
        v = std::clamp(v, static_cast<double>(this->minimum()),
                       static_cast<double>(this->maximum()));
        text = this->prefix() + this->textFromValue(static_cast<decltype(this->value())>(v));
    }
    QSize sizeHint() const override { return capped(Base::sizeHint()); }
    QSize minimumSizeHint() const override { return capped(Base::minimumSizeHint()); }
    void paintEvent(QPaintEvent* e) override {
        // the classic style draws from the option alone; others may animate or read the widget
        if (this->style()->name().compare("windows", Qt::CaseInsensitive) != 0)
            return Base::paintEvent(e);
        QStyleOptionSpinBox opt;
        this->initStyleOption(&opt);
        frame_.paint(this, opt);
    }
    void hideEvent(QHideEvent* e) override {
        frame_ = DrawnFrame();  // a page not shown keeps no drawings
        Base::hideEvent(e);
    }

  private:
    bool editing_ = false;
    DrawnFrame frame_;
    // A whole number (or, for doubles, one with no more digits after the point than shown)
    // in the box's own notation.
    bool Parse(const QString& text, double* v) const {
        QString t = text.trimmed();
        if (!this->prefix().isEmpty() && t.startsWith(this->prefix()))
            t.remove(0, this->prefix().size());
        if (t.isEmpty() || t == "-" || t == "+") return false;
        bool ok = false;
        if constexpr (std::is_same_v<Base, QSpinBox>) {
            *v = static_cast<double>(t.toLongLong(&ok, this->displayIntegerBase()));
        } else {
            int point = static_cast<int>(t.indexOf('.'));
            if (point >= 0 && t.size() - point - 1 > this->decimals()) return false;
            *v = QLocale::c().toDouble(t, &ok);
        }
        return ok && std::isfinite(*v);
    }
    QSize capped(QSize s) const {
        // a whole-range double would ask for hundreds of digits' width
        int most = this->fontMetrics().horizontalAdvance(QString(16, '0')) + 40;
        if (s.width() > most) s.setWidth(most);
        return s;
    }
};

// A double box's text of a value of 10^18 or more takes the exact decimal expansion of the
// double (some 300 digits at the whole range's ends), which the box asks for its size hint and
// each refresh: such texts are worked out once per value and number of decimals.
class DoubleBox : public NumericBox<QDoubleSpinBox> {
  public:
    using NumericBox::NumericBox;

  protected:
    QString textFromValue(double v) const override {
        if (!(std::abs(v) >= 1e18) || std::isinf(v)) return NumericBox::textFromValue(v);
        struct Key {
            double v;
            int decimals;
            bool grouped;
            QString locale;
            int options;
            bool operator<(const Key& o) const {
                return std::tie(v, decimals, grouped, locale, options) <
                       std::tie(o.v, o.decimals, o.grouped, o.locale, o.options);
            }
        };
        static std::map<Key, QString> texts;  // the user-interface thread's alone
        const QLocale l = locale();
        Key k{v, decimals(), isGroupSeparatorShown(), l.name(), int(l.numberOptions())};
        auto it = texts.find(k);
        if (it == texts.end()) {
            // mostly the ends of the whole range; values set one after another start it afresh
            if (texts.size() >= 64) texts.clear();
            it = texts.emplace(k, NumericBox::textFromValue(v)).first;
        }
        return it->second;
    }
};

}  // namespace

QDoubleSpinBox* NewRangedEditor(QWidget* parent, double min, double max, int decimals) {
    auto* e = new DoubleBox(parent);
    e->setDecimals(decimals);
    e->setRange(min, max);
    return e;
}

namespace {
// A spin box holds the control's range, widened to take in a value the program set outside it.
// Once widened it stays so until the control's own range changes: a new range lays the window
// out again, which a refresh of values going in and out of range would pay on every control.
struct AppliedRange {
    double min = std::nan(""), max = std::nan("");  // the control's range last applied
    // True, with the bounds to set, when the spin box must take a new range to show `v`.
    bool needs(const Control& m, double v, double shownMin, double shownMax, double* lo,
               double* hi) {
        const bool changed = !(min == m.min && max == m.max);
        if (!changed && v >= shownMin && v <= shownMax) return false;
        *lo = std::min(m.min, v);
        *hi = std::max(m.max, v);
        if (!changed) *lo = std::min(*lo, shownMin), *hi = std::max(*hi, shownMax);
        min = m.min;
        max = m.max;
        return *lo != shownMin || *hi != shownMax;
    }
};
}  // namespace

namespace {
// The control's value in the model, as the spin box holds it.
double ModelNumber(const CtrlView* v) {
    std::lock_guard lock(M().mutex);
    Panel* p = M().panel(v->panel);
    Control* c = p ? p->find(v->id) : nullptr;
    if (!c) return std::nan("");
    return c->type == DataType::Double ? c->value.d : static_cast<double>(c->value.i);
}
}  // namespace

void BuildNumeric(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    Control shape = c;  // type, precision, notation: fixed when built
    auto takeInput = [shape](QAbstractSpinBox* sb) {
        return [sb, shape](const ViewInput& in) {
            if (in.verb != ViewInput::Verb::Commit) return InputResult::NoWidget;
            if (sb->isReadOnly()) return InputResult::Refused;
            Click(sb,
                  QPointF(sb->width() / 3.0, sb->height() / 2.0));  // into the text, off the arrows
            if (in.hasValue)
                TypeOver(sb, TypedNumber(in, shape.type == DataType::Double, shape.precision,
                                         shape.hex ? 16 : 10));
            PressEnter(sb);
            return InputResult::Done;
        };
    };
    auto enterCommits = [ph, id] {
        if (!Blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_COMMIT, 0, 0);
    };
    auto guard = [ph, id](QAbstractSpinBox* sb) {
        WheelOnlyWhenChosen(sb);
        RaiseLeftClickOnPress(sb, ph, id);
    };
    // the box and its editor take the C locale from the cell as they are made: set on the
    // finished box it would send them a locale change each, and the editor's text laid out anew
    cell->setLocale(QLocale::c());
    if (c.type == DataType::Double || c.type == DataType::U32) {
        auto* sb = new DoubleBox(cell);
        sb->setKeyboardTracking(false);
        sb->setDecimals(c.type == DataType::Double ? c.precision : 0);
        sb->setMinimumWidth(100);
        if (c.indicator) sb->setReadOnly(true), sb->setButtonSymbols(QAbstractSpinBox::NoButtons);
        sb->onEnterUnchanged = enterCommits;
        auto edit = [raw, sb, ph, id](double d) {
            sb->changed = true;
            Value val;
            val.d = d;
            val.i = static_cast<long long>(std::llround(d));
            UserEdit(ph, id, val);
        };
        QObject::connect(sb, &QDoubleSpinBox::valueChanged, [raw, edit](double d) {
            if (!raw->syncing) edit(d);
        });
        // typed over a value that a refresh has since changed in the model: the typed one holds
        sb->onEditEnded = [raw, sb, edit] {
            if (!raw->syncing && !sb->changed && sb->value() != ModelNumber(raw)) edit(sb->value());
        };
        sb->onEditDropped = [raw] { ResyncFromModel(raw); };
        bld.labelled(sb, false);
        guard(sb);
        raw->take = takeInput(sb);
        raw->shown = [sb](int, int) { return sb->text(); };
        raw->sync = [sb, applied = std::make_shared<AppliedRange>()](const Control& m) {
            if (sb->editInProgress()) return;
            double v = m.type == DataType::Double ? m.value.d : static_cast<double>(m.value.i);
            double lo, hi;
            if (applied->needs(m, v, sb->minimum(), sb->maximum(), &lo, &hi)) sb->setRange(lo, hi);
            sb->show(v);
        };
    } else {
        auto* sb = new NumericBox<QSpinBox>(cell);
        sb->setKeyboardTracking(false);
        sb->setMinimumWidth(90);
        if (c.hex) sb->setDisplayIntegerBase(16), sb->setPrefix("0x");
        if (c.indicator) sb->setReadOnly(true), sb->setButtonSymbols(QAbstractSpinBox::NoButtons);
        sb->onEnterUnchanged = enterCommits;
        auto edit = [sb, ph, id](int i) {
            sb->changed = true;
            Value val;
            val.i = i;
            val.d = i;
            UserEdit(ph, id, val);
        };
        QObject::connect(sb, &QSpinBox::valueChanged, [raw, edit](int i) {
            if (!raw->syncing) edit(i);
        });
        sb->onEditEnded = [raw, sb, edit] {
            if (!raw->syncing && !sb->changed && sb->value() != ModelNumber(raw)) edit(sb->value());
        };
        sb->onEditDropped = [raw] { ResyncFromModel(raw); };
        bld.labelled(sb, false);
        guard(sb);
        raw->shown = [sb](int, int) { return sb->text(); };
        if (c.comPort) {
            // the device follows the number as the user turns it
            auto tip = [sb](int port) { sb->setToolTip(ComPortTip(port)); };
            QObject::connect(sb, &QSpinBox::valueChanged, tip);
            tip(sb->value());
        }
        raw->take = takeInput(sb);
        raw->sync = [sb, applied = std::make_shared<AppliedRange>()](const Control& m) {
            auto clampInt = [](double d) {
                return static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0));
            };
            if (sb->editInProgress()) return;
            int v = clampInt(static_cast<double>(m.value.i));
            double lo, hi;
            if (applied->needs(m, v, sb->minimum(), sb->maximum(), &lo, &hi))
                sb->setRange(clampInt(lo), clampInt(hi));
            sb->show(v);
        };
    }
}

}  // namespace qd57::ui::qtview
