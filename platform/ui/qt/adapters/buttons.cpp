// Command buttons, toggles and check boxes: mouse-down is EVENT_LEFT_CLICK, a click EVENT_COMMIT.
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "view_internal.h"

namespace qd57::ui::qtview {
namespace {

// A command button that tells a real press (mouse or key going down) from the pointer sliding
// back onto it, and sees every way its press ends: released over or outside, slid off,
// Escape, focus or window lost, dimmed, hidden.
class CommandButton : public QPushButton {
  public:
    using QPushButton::QPushButton;
    // Run from begin(), so once per press: the held_ guard keeps a second begin() from firing it
    // again until end() has run.
    std::function<void()> onPress;     // a new press began
    std::function<void()> onPressEnd;  // that press ended, however

  protected:
    // The base handler sets the button down only when the press lands on it. The !held_ check
    // skips a mouse press that comes while a key press is still held.
    void mousePressEvent(QMouseEvent* e) override {
        QPushButton::mousePressEvent(e);
        if (isDown() && !held_) begin();
    }
    // The base handler clears the down state and may emit clicked. end() then fires onPressEnd
    // whether the release was over the button or outside it.
    void mouseReleaseEvent(QMouseEvent* e) override {
        QPushButton::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton) end();
    }
    // The base handler clears the down state when the pointer leaves the button. Sliding back sets
    // it down again, but only the press handlers call begin(), so a return raises no new onPress.
    void mouseMoveEvent(QMouseEvent* e) override {
        QPushButton::mouseMoveEvent(e);
        if (!isDown()) end();  // slid off: that press is over
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The state is read before the base handler runs, so only a change from up to down counts
        // as a press. Auto-repeat keys never start one.
        bool wasDown = isDown();
        QPushButton::keyPressEvent(e);
        if (!wasDown && isDown() && !e->isAutoRepeat()) begin();
        if (wasDown && !isDown()) end();
    }
    // A key press held through the base handler (for example Space) ends here when its key comes
    // up.
    void keyReleaseEvent(QKeyEvent* e) override {
        QPushButton::keyReleaseEvent(e);
        if (!isDown()) end();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QPushButton::focusOutEvent(e);
        // Focus lost to a popup keeps the press; any other focus loss drops it.
        if (e->reason() != Qt::PopupFocusReason) release();
    }
    void hideEvent(QHideEvent* e) override {
        // release() runs before the base handler, while the widget is still visible.
        release();
        QPushButton::hideEvent(e);
    }
    void changeEvent(QEvent* e) override {
        QPushButton::changeEvent(e);
        // Being dimmed or losing the active window ends a held press as well.
        if ((e->type() == QEvent::EnabledChange && !isEnabled()) ||
            (e->type() == QEvent::ActivationChange && !isActiveWindow()))
            release();
    }

  private:
    void begin() {
        held_ = true;
        if (onPress) onPress();
    }
    void end() {
        // A no-op unless a press is held and the button is up. This lets several paths (move,
        // release, focus out) all call end() while onPressEnd fires only once.
        if (!held_ || isDown()) return;
        held_ = false;
        if (onPressEnd) onPressEnd();
    }
    void release() {
        // setDown(false) clears the down state without emitting clicked, so end() then sees the
        // button up.
        if (isDown()) setDown(false);
        end();
    }
    bool held_ = false;
};

// Where a click takes the button: a check box only over its box and text.
QPointF HitPoint(QAbstractButton* b) {
    // For a check box, the centre of the style's click rectangle, using the option the box paints
    // from. Other buttons take their centre.
    if (auto* box = qobject_cast<QCheckBox*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        opt.text = box->text();
        return QRectF(box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &opt, box))
            .center();
    }
    return Centre(b);
}

// Mouse down over the button, moved off it, released outside.
void PressOut(QAbstractButton* b) {
    // 40 pixels past the right edge at half height, which is off the button. The move clears the
    // down state before the release, so no click results.
    QPointF outside(b->width() + 40.0, b->height() / 2.0);
    SendMouse(b, QEvent::MouseButtonPress, HitPoint(b), Qt::LeftButton);
    SendMouse(b, QEvent::MouseMove, outside, Qt::NoButton);
    SendMouse(b, QEvent::MouseButtonRelease, outside, Qt::LeftButton);
}

}  // namespace

void BuildCommand(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* b = new CommandButton(Q(c.label), cell);
    auto* l = new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(b);
    raw->input = b;
    const bool hold = c.hold;
    // Both kinds raise EVENT_LEFT_CLICK on each new press.
    b->onPress = [ph, id] {
        if (!Blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_LEFT_CLICK, 0, 0);
    };
    if (hold) {
        // a hold-to-run button: whatever ends the press commits, once
        b->onPressEnd = [ph, id] {
            if (!Blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_COMMIT, 0, 0);
        };
    } else {
        // clicked comes only when the release is over the button, so a press slid off or released
        // outside commits nothing.
        QObject::connect(b, &QPushButton::clicked, [ph, id] {
            if (!Blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_COMMIT, 0, 0);
        });
    }
    raw->take = [b](const ViewInput& in) {
        using V = ViewInput::Verb;
        // A "down" press sends only the mouse-down and leaves the button held.
        if (in.verb == V::Press && in.text == "down") {
            ReleaseHeldMouse();
            SendMouse(b, QEvent::MouseButtonPress, Centre(b), Qt::LeftButton);
            return InputResult::Done;
        }
        // Press and Commit both send a full click at the centre.
        if (in.verb == V::Press || in.verb == V::Commit) {
            ReleaseHeldMouse();
            Click(b, Centre(b));
            return InputResult::Done;
        }
        if (in.verb == V::PressOut) {
            ReleaseHeldMouse();
            PressOut(b);
            return InputResult::Done;
        }
        return InputResult::NoWidget;
    };
    // Only the label follows the model.
    raw->sync = [b](const Control& m) { b->setText(Q(m.label)); };
}

void BuildToggle(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    QAbstractButton* b;
    // A Toggle is a checkable push button with its text left to sync. Any other kind is a check
    // box that carries the label.
    if (c.kind == Kind::Toggle) {
        auto* pb = new QPushButton(cell);
        pb->setCheckable(true);
        b = pb;
    } else {
        b = new QCheckBox(Q(c.label), cell);
        PaintsAllOfItself(b);
    }
    auto* l = new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(b);
    raw->input = b;
    QObject::connect(b, &QAbstractButton::pressed, [ph, id] {
        if (!Blocked(ph)) DispatchCtrlEvent(ph, id, EVENT_LEFT_CLICK, 0, 0);
    });
    // clicked passes the new checked state, which becomes both the integer and the double value: 1
    // or 0.
    QObject::connect(b, &QAbstractButton::clicked, [raw, ph, id](bool on) {
        if (raw->syncing) return;
        Value val;
        val.i = on ? 1 : 0;
        val.d = val.i;
        UserEdit(ph, id, val, true);
    });
    raw->take = [b](const ViewInput& in) {
        using V = ViewInput::Verb;
        // Runs for every verb, including ones that end in NoWidget.
        ReleaseHeldMouse();
        // A Commit without a value always clicks. With a value it clicks only to change the state.
        // A checked box given 0 gives (0 != 0) != true, which is true, so it clicks. Given 1, the
        // result is false, so it falls through to 179.
        if (in.verb == V::Press ||
            (in.verb == V::Commit && (!in.hasValue || (in.value.i != 0) != b->isChecked()))) {
            Click(b, HitPoint(b));
            return InputResult::Done;
        }
        if (in.verb == V::Commit) return InputResult::Done;  // already so: a user clicks nothing
        if (in.verb == V::PressOut) {
            PressOut(b);
            return InputResult::Done;
        }
        return InputResult::NoWidget;
    };
    raw->sync = [b](const Control& m) {
        b->setChecked(m.value.i != 0);
        if (m.kind == Kind::Toggle) {
            const std::string& t = m.value.i ? m.onText : m.offText;
            // For example, label "Pump" with onText "ON" shows "Pump ON". An empty state text
            // shows "Pump" alone.
            b->setText(Q(t.empty() ? m.label : m.label + " " + t));
        } else {
            b->setText(Q(m.label));
        }
    };
}

}  // namespace qd57::ui::qtview
