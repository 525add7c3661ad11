// The Qt view: one object that keeps the windows, control views and menus of the panel model.
// Its work is split by job over the files of this folder; this is what they share.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QTabWidget>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "view_internal.h"

namespace qd57::ui::qtview {

class QtView;
extern QtView* gView;

// Qt's own texts (stock dialog buttons, file dialogs) in the panels' language.
void UseQtTranslations(const std::string& locale);

class QtView : public QObject, public View {
  public:
    QtView();

    // ---- View: panels and the event loop (view.cpp) ---------------------------------------
    void panelCreated(int panel) override;
    void panelDiscarded(int panel) override;
    void panelStateChanged(int panel) override { markPanel(panel); }
    void controlChanged(int panel, int control) override { markControl(panel, control); }
    void menuChanged(int menuBar) override { markMenu(menuBar); }
    int runLoop() override;
    void quitLoop(int code) override;
    void processEvents(int maxMs) override;
    bool isUiThread() override;
    void post(std::function<void()> fn, int delayMs) override;
    // The panel's window; one not built yet is built here once the panel is displayed.
    QWidget* windowOf(int panel);
    // The window of the top-level panel `panel` is or holds, built now if it was not yet.
    QWidget* builtWindowOf(int panel);

    // ---- dialogs (dialogs.cpp) ------------------------------------------------------------
    int messagePopup(const std::string& title, const std::string& text) override;
    int confirmPopup(const std::string& title, const std::string& text) override;
    std::optional<std::string> fileSelectPopup(const std::string& folder,
                                               const std::string& pattern, const std::string& title,
                                               const FileSelectOptions& options) override;

    // ---- Qt's translations (translations.cpp) ---------------------------------------------
    void languageChanged(const std::string& locale) override;

    // ---- pictures and screen places (snapshot.cpp) ----------------------------------------
    bool snapshot(int panel, const std::string& path) override;
    std::string screenPlace(int panel, int control) override;

    // ---- a script's input (script_input.cpp) ----------------------------------------------
    InputResult userInput(int panel, int control, const ViewInput& in) override;
    std::string shownText(int panel, int control, int row, int column) override;

    // ---- modality and input routing (modality.cpp) ----------------------------------------
    void keepPopupPainted() override;
    void dropPendingInput() override;
    bool eventFilter(QObject* obj, QEvent* e) override;
    static void runPosted(const std::function<void()>& fn);
    bool pumping() const { return pumping_; }

    // ---- the change queue (changes.cpp) ---------------------------------------------------
    // Carries out every change marked since the last flush.
    void flush();
    void syncStale(int page);
    void syncControl(int panel, int control);
    void syncPanel(int panel);
    void syncMenu(int handle);

    // ---- building (build.cpp) -------------------------------------------------------------
    void buildBody(const Panel& p, QWidget* body);
    void addTabPage(int page, QTabWidget* tabs);
    void tabPageShown(QTabWidget* tabs, int index);

  private:
    // modality.cpp
    int panelOfWindow(QWidget* win);
    // script_input.cpp
    void bringToFront(int panel);
    // dialogs.cpp
    QWidget* activeWindow();
    // build.cpp
    static void FitToContents(QWidget* w, bool wholeContents = false);
    void build(int handle);
    QMenuBar* buildMenuBar(int handle, QWidget* win);
    CtrlView* buildControl(const Panel& p, const Control& c, QWidget* parent);
    void destroy(int panel);
    bool canWait(int panel);
    // changes.cpp
    void schedule();
    void markControl(int p, int c);
    void markPanel(int p);
    void markMenu(int mb);
    bool pageHidden(int panel) const;

    template <class Fn>
    void onUi(Fn fn) {
        if (isUiThread())
            fn();
        else
            QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
    }

    struct MenuViews {
        std::vector<QMenu*> menus;
        std::map<int, QAction*> items;
    };
    std::map<int, QWidget*> windows_;
    std::set<int> unbuilt_;  // loaded panels whose windows are built when first needed
    std::map<std::pair<int, int>, std::unique_ptr<CtrlView>> ctrls_;
    std::vector<std::unique_ptr<CtrlView>> retired_;  // of windows waiting to be deleted
    std::map<int, MenuViews> menus_;
    std::map<int, std::pair<QTabWidget*, int>> pageWidgets_;
    std::map<int, std::set<int>> stale_;  // page -> controls changed while it was not shown
    std::map<int, std::map<std::string, QGroupBox*>> groupBoxes_;
    std::vector<QEventLoop*> loops_;
    std::chrono::steady_clock::time_point lastPaint_{};
    bool pumping_ = false;  // inside dropPendingInput

    std::mutex dirtyMutex_;
    std::set<std::pair<int, int>> dirtyCtrls_;
    std::set<int> dirtyPanels_, dirtyMenus_;
    bool flushPending_ = false;
};

}  // namespace qd57::ui::qtview
