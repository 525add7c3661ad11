// The three dialogs a program opens: a message, a yes/no question and a file choice, each over
// the window the user works in.
#include <QApplication>
#include <QMessageBox>

#include "qt_view.h"

namespace qd57::ui::qtview {

int QtView::messagePopup(const std::string& title, const std::string& text) {
    flush();
    QMessageBox::information(activeWindow(), Q(title), Q(text));
    return 0;
}

int QtView::confirmPopup(const std::string& title, const std::string& text) {
    flush();
    return QMessageBox::question(activeWindow(), Q(title), Q(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> QtView::fileSelectPopup(const std::string& folder,
                                                   const std::string& pattern,
                                                   const std::string& title,
                                                   const FileSelectOptions& options) {
    flush();
    return RunFileDialog(activeWindow(), folder, pattern, title, options);
}

QWidget* QtView::activeWindow() {
    QWidget* w = QApplication::activeWindow();
    if (w) return w;
    for (auto& [h, win] : windows_)
        if (win->isVisible()) return win;
    return nullptr;
}

}  // namespace qd57::ui::qtview
