// What the screen shows of a widget, read back from the window system (on the offscreen
// platform, from the window's own image): what a paint left there, not what the widget would
// draw now.
#pragma once

#include <QImage>
#include <QPoint>
#include <QScreen>
#include <QWidget>

namespace qd57test {

// The part of its window's screen image `w` covers (the whole window when `w` is one).
inline QImage OnScreen(const QWidget* w) {
    const QWidget* window = w->window();
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace qd57test
