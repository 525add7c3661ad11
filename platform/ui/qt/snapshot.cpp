// Pictures of a panel's window or of the screen, and where a widget lies on the screen.
#include <QGuiApplication>
#include <QScreen>

#include "qt_view.h"

namespace qd57::ui::qtview {

bool QtView::snapshot(int panel, const std::string& path) {
    flush();
    if (panel == 0) {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen && screen->grabWindow(0).save(Q(path), "PNG");
    }
    QWidget* w = builtWindowOf(panel);
    if (auto pg = pageWidgets_.find(panel); pg != pageWidgets_.end()) {
        pg->second.first->setCurrentIndex(pg->second.second);
    }
    if (!w) return false;
    FitToContents(w, true);  // the picture shows all of it
    return w->grab().save(Q(path), "PNG");
}

std::string QtView::screenPlace(int panel, int control) {
    flush();
    builtWindowOf(panel);
    QWidget* w = nullptr;
    if (control == 0) {
        w = windowOf(panel);
    } else if (auto it = ctrls_.find({panel, control}); it != ctrls_.end()) {
        w = it->second->input;
    }
    if (!w || !w->isVisible()) return {};
    QPoint at = w->mapToGlobal(QPoint(0, 0));
    return std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
           std::to_string(w->width()) + " " + std::to_string(w->height());
}

}  // namespace qd57::ui::qtview
