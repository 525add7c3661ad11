// Synthesized input: mouse and key events delivered to the widgets as the window system delivers
// a user's, so that widgets take, refuse or change them as they do a user's.
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QSpontaneKeyEvent>
#include <mutex>

#include "view_internal.h"

namespace qd57::ui::qtview {
namespace {

// The widget that took the last press: it gets the moves and the release, as a grab does.
QPointer<QWidget> gGrab;
// Buttons held across synthesized events, so a move carries them in buttons() as a real drag does.
Qt::MouseButtons gButtons = Qt::NoButton;
// A clock for the synthesized events, advanced on every mouse event.
ulong gTime = 1000;

// Marked spontaneous, as an event from the window system is; notify runs the event filters before
// the widget, as for a user's event.
void Deliver(QWidget* w, QEvent* e) {
    QSpontaneKeyEvent::setSpontaneous(e);
    QApplication::instance()->notify(w, e);
}

}  // namespace

// pos is given in w's coordinates. A press goes to the deepest child under it and grabs that
// child. Moves and releases go to the grab with pos mapped, or to w when nothing is grabbed.
void SendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button) {
    QWidget* target = w;
    QPointF local = pos;
    if (type == QEvent::MouseButtonPress) {
        if (QWidget* child = w->childAt(pos.toPoint())) {
            target = child;
            local = child->mapFrom(w, pos);
        }
        gGrab = target;
        gButtons |= button;
    } else if (gGrab) {
        target = gGrab;
        local = target->mapFrom(w, pos);
    }
    // Cleared before the event is built, so a release reports the button it lets go of but not
    // among those held.
    if (type == QEvent::MouseButtonRelease) gButtons &= ~button;
    QMouseEvent e(type, local, target->mapToGlobal(local), button,
                  type == QEvent::MouseMove
                      ? gButtons
                      : (gButtons | (type == QEvent::MouseButtonPress ? button : Qt::NoButton)),
                  Qt::NoModifier);
    gTime += 500;  // far enough apart that no two clicks make a double click
    e.setTimestamp(gTime);
    Deliver(target, &e);
    // The grab ends only once every button is up.
    if (type == QEvent::MouseButtonRelease && gButtons == Qt::NoButton) gGrab = nullptr;
}

void Click(QWidget* w, QPointF pos) {
    SendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton);
}

// Releases the left button at the middle of the grab; the point is given in the grab's own
// coordinates.
void ReleaseHeldMouse() {
    if (!gGrab || gButtons == Qt::NoButton) return;
    QWidget* w = gGrab;
    SendMouse(w, QEvent::MouseButtonRelease, QPointF(w->width() / 2.0, w->height() / 2.0),
              Qt::LeftButton);
}

void SendKey(QWidget* w, QKeyCombination key, const QString& text) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, key.key(), key.keyboardModifiers(), text);
        Deliver(w, &e);
    }
}

// Letters use the upper-case key code with the character as text: 'a' sends Key_A with "a".
void TypeText(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        int key = ch.toUpper().unicode();
        if (ch == '-') key = Qt::Key_Minus;
        if (ch == '.') key = Qt::Key_Period;
        if (ch == ' ') key = Qt::Key_Space;
        SendKey(w, QKeyCombination(Qt::NoModifier, static_cast<Qt::Key>(key)), QString(ch));
    }
}

// Ctrl+A selects what is there, so the typed text replaces it; for empty text, Delete clears the
// selection.
void TypeOver(QWidget* w, const QString& text) {
    SendKey(w, QKeyCombination(Qt::ControlModifier, Qt::Key_A));
    if (text.isEmpty()) SendKey(w, QKeyCombination(Qt::NoModifier, Qt::Key_Delete));
    TypeText(w, text);
}

void PressEnter(QWidget* w) { SendKey(w, QKeyCombination(Qt::NoModifier, Qt::Key_Return), "\r"); }

QString TypedNumber(const ViewInput& in, bool isDouble, int decimals, int base) {
    if (!isDouble) return QString::number(in.value.i, base);
    const bool plain =
        !in.text.empty() && in.text.find_first_not_of("+-0123456789.") == std::string::npos;
    return plain ? Q(in.text) : QString::number(in.value.d, 'f', decimals);
}

// Each space-separated word is parsed as a key sequence. It returns false at the first unknown
// word, after the earlier words were already sent.
bool SendKeys(QWidget* w, const std::string& keys) {
    for (const QString& word : Q(keys).split(' ', Qt::SkipEmptyParts)) {
        QKeySequence seq(word);
        if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown) return false;
        for (int i = 0; i < seq.count(); ++i) {
            QKeyCombination k = seq[i];
            QString text;
            // A printable key without modifiers carries its lower-case character as text: "A"
            // sends Key_A with "a".
            if (k.keyboardModifiers() == Qt::NoModifier && k.key() < 0x80 && k.key() >= 0x20)
                text = QString(QChar(k.key())).toLower();
            if (k.key() == Qt::Key_Return || k.key() == Qt::Key_Enter) text = "\r";
            // keys go where the keyboard focus of the window is, as a user's do
            QWidget* target = w->window()->focusWidget() ? w->window()->focusWidget() : w;
            SendKey(target, k, text);
        }
    }
    return true;
}

namespace {

// Reports a left press as EVENT_LEFT_CLICK, with window coordinates passed y first. It always
// returns false, so the widget still handles the press; a blocked panel gets nothing.
class PressWatcher : public QObject {
  public:
    PressWatcher(QObject* parent, int panel, int control)
        : QObject(parent), panel_(panel), control_(control) {}

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonPress ||
            static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton || Blocked(panel_))
            return false;
        auto* w = qobject_cast<QWidget*>(obj);
        auto* owner = qobject_cast<QWidget*>(parent());
        // a pop-up of the widget (a ring's list) is a window of its own: a press there is not one
        // on the control
        if (!w || !owner || w->window() != owner->window()) return false;
        QPoint at = w->mapTo(w->window(), static_cast<QMouseEvent*>(e)->position().toPoint());
        DispatchCtrlEvent(panel_, control_, EVENT_LEFT_CLICK, at.y(), at.x());
        return false;
    }

  private:
    int panel_, control_;
};

// A wheel turned over a widget without the focus goes to its parents instead.
class WheelGate : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(obj);
        if (e->type() != QEvent::Wheel || !w || w->hasFocus()) return false;
        e->ignore();  // handed on to the parents
        return true;
    }
};

}  // namespace

// The watcher is parented to w and lives as long as it; only the children present now are watched.
void RaiseLeftClickOnPress(QWidget* w, int panel, int control) {
    auto* watcher = new PressWatcher(w, panel, control);
    w->installEventFilter(watcher);
    for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(watcher);
}

void WheelOnlyWhenChosen(QWidget* w) {
    // Strong focus lets a click or Tab give the focus, after which the wheel passes the gate.
    w->setFocusPolicy(Qt::StrongFocus);
    w->installEventFilter(new WheelGate(w));
}

// Copies the control under the model's lock and calls sync outside it. The syncing flag is
// restored to its earlier value, so a nested call leaves the outer one's state intact. A missing
// panel or control does nothing.
void ResyncFromModel(CtrlView* v) {
    Control snapshot;
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(v->panel);
        Control* c = p ? p->find(v->id) : nullptr;
        if (!c) return;
        snapshot = *c;
    }
    if (!v->sync) return;
    const bool was = v->syncing;
    v->syncing = true;
    v->sync(snapshot);
    v->syncing = was;
}

// The window is activated first, so the focus the widget takes is also the keyboard focus.
void Focus(QWidget* w) {
    if (!w->window()->isActiveWindow()) w->window()->activateWindow();
    w->setFocus(Qt::MouseFocusReason);
}

}  // namespace qd57::ui::qtview
