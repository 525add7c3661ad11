// The Qt view of the panel model: a window per top-level panel, widgets per control, and user
// input turned into the model's events. Model changes from any thread are coalesced and
// carried out on the user-interface thread.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "model.h"
#include "script.h"
#include "utility/event_hooks.h"
#include "view_internal.h"

namespace qd57::ui::qtview {
namespace {

class QtView;
QtView* gView = nullptr;

}  // namespace

void CtrlBuild::labelled(QWidget* input, bool above) const {
    auto* l = above ? static_cast<QBoxLayout*>(new QVBoxLayout(cell)) : new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    v->label = new QLabel(Q(c.label), cell);
    l->addWidget(v->label, above ? 0 : 1);
    l->addWidget(input, above ? 1 : 0);
    v->input = input;
    PaintsAllOfItself(input);
    PaintsAllOfItself(v->label);
}

void UserEdit(int panel, int control, const Value& v, bool commitAlways) {
    if (M().blocked(panel)) return;
    if (UserSetValue(panel, control, v)) DispatchCtrlEvent(panel, control, EVENT_VAL_CHANGED, 0, 0);
    if (commitAlways) DispatchCtrlEvent(panel, control, EVENT_COMMIT, 0, 0);
}

namespace {

class PanelWindow : public QWidget {
  public:
    PanelWindow(int handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

  protected:
    void closeEvent(QCloseEvent* e) override {
        // The program decides what closing means: the panel stays until a callback acts.
        e->ignore();
        if (!M().blocked(handle_)) DispatchPanelEvent(handle_, EVENT_CLOSE, 0, 0);
    }

  private:
    int handle_;
};

// Qt's own texts (stock dialog buttons, file dialogs) in the panels' language; English needs
// none, and a language Qt has no translations for stays English.
void UseQtTranslations(const std::string& locale) {
    static QTranslator* current = nullptr;
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    auto* t = new QTranslator(qApp);
    if (t->load(QLocale(Q(locale)), "qt", "_",
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(t))
        current = t;
    else
        delete t;
}

// A child panel is a dialog of its parent's window: it stays in front of it. A panel whose close
// can do nothing (the file gives it no close box, or it has no panel callback) shows none.
Qt::WindowFlags WindowFlagsFor(const Panel& p, bool child) {
    Qt::WindowFlags f = child ? Qt::Dialog : Qt::Window;
    if (p.closeBox && !p.callbackName.empty()) return f;
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!child) f |= Qt::WindowMinMaxButtonsHint;
    return f;
}

// A panel's body in a scroll area that asks for the whole of its contents (a plain scroll area
// asks for a fixed share of the screen) and lets the window be made smaller than them.
class BodyScroll : public QScrollArea {
  public:
    explicit BodyScroll(QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
    }
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        int f = 2 * frameWidth();
        // labels widen their minimum to their texts after the first layout: never hint less
        return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + QSize(f, f);
    }
    QSize minimumSizeHint() const override { return {120, 80}; }
};

class QtView : public QObject, public View {
  public:
    QtView() {
        gView = this;
        qApp->installEventFilter(this);
        qd57::hooks::Install([] { return gView && gView->isUiThread(); },
                             [](int ms) {
                                 if (gView) gView->processEvents(ms);
                             });
        qd57::hooks::InstallKeepPainted([] {
            if (gView) gView->keepPopupPainted();
        });
    }

    // ---- View ---------------------------------------------------------------------------
    void panelCreated(int panel) override {
        onUi([this, panel] { build(panel); });
    }
    void panelDiscarded(int panel) override {
        onUi([this, panel] { destroy(panel); });
    }
    void panelStateChanged(int panel) override { markPanel(panel); }
    void controlChanged(int panel, int control) override { markControl(panel, control); }
    void menuChanged(int menuBar) override { markMenu(menuBar); }

    int runLoop() override {
        QEventLoop loop;
        loops_.push_back(&loop);
        int r = loop.exec();
        loops_.pop_back();
        return r;
    }
    void quitLoop(int code) override {
        onUi([this, code] {
            if (!loops_.empty()) loops_.back()->exit(code);
        });
    }
    void processEvents(int maxMs) override {
        flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(0, maxMs));
    }
    bool isUiThread() override { return QThread::currentThread() == qApp->thread(); }
    void post(std::function<void()> fn, int delayMs) override {
        QMetaObject::invokeMethod(
            qApp,
            [fn = std::move(fn), delayMs] {
                QTimer::singleShot(delayMs, qApp, [fn] { runPosted(fn); });
            },
            Qt::QueuedConnection);
    }
    // What the program posted never runs inside blocking work: it waits for the work's end.
    static void runPosted(const std::function<void()>& fn) {
        if (gView && gView->pumping_) {
            QTimer::singleShot(10, qApp, [fn] { runPosted(fn); });
            return;
        }
        fn();
    }
    bool pumping() const { return pumping_; }
    int messagePopup(const std::string& title, const std::string& text) override {
        flush();
        QMessageBox::information(activeWindow(), Q(title), Q(text));
        return 0;
    }
    int confirmPopup(const std::string& title, const std::string& text) override {
        flush();
        return QMessageBox::question(activeWindow(), Q(title), Q(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    std::optional<std::string> fileSelectPopup(const std::string& folder,
                                               const std::string& pattern, const std::string& title,
                                               bool save) override {
        flush();
        QString filter = Q(pattern) + ";;*";
        QString path =
            save ? QFileDialog::getSaveFileName(activeWindow(), Q(title), Q(folder), filter)
                 : QFileDialog::getOpenFileName(activeWindow(), Q(title), Q(folder), filter);
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    }

    void languageChanged(const std::string& locale) override {
        onUi([locale] { UseQtTranslations(locale); });
    }

    bool snapshot(int panel, const std::string& path) override {
        flush();
        if (panel == 0) {
            QScreen* screen = QGuiApplication::primaryScreen();
            return screen && screen->grabWindow(0).save(Q(path), "PNG");
        }
        QWidget* w = windowOf(M().rootOf(panel));
        if (auto pg = pageWidgets_.find(panel); pg != pageWidgets_.end()) {
            pg->second.first->setCurrentIndex(pg->second.second);
        }
        if (!w) return false;
        FitToContents(w, true);  // the picture shows all of it
        return w->grab().save(Q(path), "PNG");
    }

    InputResult userInput(int panel, int control, const ViewInput& in) override {
        flush();
        if (in.verb == ViewInput::Verb::Menu) {
            auto mv = menus_.find(control);
            if (mv == menus_.end()) return InputResult::NoWidget;
            auto a = mv->second.items.find(in.item);
            if (a == mv->second.items.end()) return InputResult::NoWidget;
            if (!a->second->isEnabled()) return InputResult::Refused;
            a->second->trigger();  // what a click on the item does
            return InputResult::Done;
        }
        auto it = ctrls_.find({panel, control});
        if (it == ctrls_.end()) return InputResult::NoWidget;
        bringToFront(panel);
        CtrlView& v = *it->second;
        if (!v.cell || !v.cell->isVisible()) return InputResult::Refused;
        if (in.verb == ViewInput::Verb::Key) {
            if (!v.input) return InputResult::NoWidget;
            Focus(v.input);
            return SendKeys(v.input, in.text) ? InputResult::Done : InputResult::NoWidget;
        }
        if (!v.take) return InputResult::NoWidget;
        return v.take(in);
    }

    std::string screenPlace(int panel, int control) override {
        flush();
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

    void keepPopupPainted() override {
        // at most every 40 ms: often enough to be seen moving, rarely enough to cost nothing
        auto now = std::chrono::steady_clock::now();
        if (now - lastPaint_ < std::chrono::milliseconds(40)) return;
        lastPaint_ = now;
        int top = 0;
        {
            std::lock_guard lock(M().mutex);
            if (!M().popups.empty()) top = M().popups.back();
        }
        if (!top || !windowOf(top)) return;
        // the pass paints what changed in the pop-up (its progress), not the whole window
        dropPendingInput();
    }

    void dropPendingInput() override {
        if (!isUiThread() || pumping_) return;
        flush();
        // The window system's events are taken in: input is dropped by the filter, paints
        // are done. What the program posted and its timers wait until the pump is over.
        pumping_ = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 0);
        pumping_ = false;
    }

    // Carries out every change marked since the last flush.
    void flush() {
        std::set<std::pair<int, int>> ctrls;
        std::set<int> panels, menus;
        {
            std::lock_guard lock(dirtyMutex_);
            ctrls.swap(dirtyCtrls_);
            panels.swap(dirtyPanels_);
            menus.swap(dirtyMenus_);
            flushPending_ = false;
        }
        // controls first: a window shown in this pass is sized for their new texts
        for (auto [p, c] : ctrls) syncControl(p, c);
        for (int mb : menus) syncMenu(mb);
        for (int p : panels) syncPanel(p);
    }

    // Input that a modal pop-up keeps from its panels, and any input while blocking work
    // keeps a pop-up painted, goes nowhere: it is not kept for after the pop-up.
    bool eventFilter(QObject* obj, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Close:
                break;
            default:
                return false;
        }
        if (pumping_) {
            e->ignore();
            return true;
        }
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || e->type() == QEvent::Close) return false;
        int panel = panelOfWindow(w->window());
        return panel && M().blocked(panel);
    }

    QWidget* windowOf(int panel) {
        auto it = windows_.find(panel);
        return it == windows_.end() ? nullptr : it->second;
    }

  private:
    int panelOfWindow(QWidget* win) {
        for (auto& [h, w] : windows_)
            if (w == win) return h;
        return 0;
    }

    // A control on a tab page is reached through its tab: that page comes to the front.
    void bringToFront(int panel) {
        auto pg = pageWidgets_.find(panel);
        if (pg == pageWidgets_.end()) return;
        int parent = 0;
        {
            std::lock_guard lock(M().mutex);
            if (Panel* p = M().panel(panel)) parent = p->parent;
        }
        if (parent) bringToFront(parent);
        QTabWidget* tabs = pg->second.first;
        if (tabs->currentIndex() != pg->second.second && tabs->isVisible()) {
            QTabBar* bar = tabs->tabBar();
            Click(bar, bar->tabRect(pg->second.second).center());
        }
    }

    QWidget* activeWindow() {
        QWidget* w = QApplication::activeWindow();
        if (w) return w;
        for (auto& [h, win] : windows_)
            if (win->isVisible()) return win;
        return nullptr;
    }

    // Texts may have grown since the window was built (localisation): let the pending layout
    // requests run, then make the window as large as its contents want, but no larger than
    // its screen: beyond that its body scrolls.
    static void FitToContents(QWidget* w, bool wholeContents = false) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QSize want = w->size().expandedTo(w->sizeHint());
        if (!wholeContents && w->screen()) {
            QSize frame = w->frameGeometry().size() - w->geometry().size();
            want = want.boundedTo(w->screen()->availableGeometry().size() - frame);
        }
        w->resize(want);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    template <class Fn>
    void onUi(Fn fn) {
        if (isUiThread())
            fn();
        else
            QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
    }

    void schedule() {
        // called with dirtyMutex_ held
        if (flushPending_) return;
        flushPending_ = true;
        QMetaObject::invokeMethod(
            qApp, [this] { flush(); }, Qt::QueuedConnection);
    }
    void markControl(int p, int c) {
        std::lock_guard lock(dirtyMutex_);
        dirtyCtrls_.insert({p, c});
        schedule();
    }
    void markPanel(int p) {
        std::lock_guard lock(dirtyMutex_);
        dirtyPanels_.insert(p);
        schedule();
    }
    void markMenu(int mb) {
        std::lock_guard lock(dirtyMutex_);
        dirtyMenus_.insert(mb);
        schedule();
    }

    // ---- building -------------------------------------------------------------------------
    void build(int handle) {
        Panel snapshot;
        std::vector<int> pageHandles;
        {
            std::lock_guard lock(M().mutex);
            Panel* p = M().panel(handle);
            if (!p) return;
            snapshot = *p;
            for (auto& c : p->controls) c.lineInserts.clear(), c.linesRedraw = false;
        }
        QWidget* parentWin = snapshot.parent ? windowOf(M().rootOf(snapshot.parent)) : nullptr;
        auto* win = new PanelWindow(handle, parentWin);
        win->setWindowFlags(WindowFlagsFor(snapshot, parentWin != nullptr));
        win->setWindowTitle(Q(snapshot.title));
        auto* outer = new QVBoxLayout(win);
        outer->setContentsMargins(8, 8, 8, 8);
        if (snapshot.menuBar) outer->setMenuBar(buildMenuBar(snapshot.menuBar, win));
        // the body scrolls where the window is smaller than it: every control stays reachable
        auto* scroll = new BodyScroll(win);
        QWidget* body = new QWidget(scroll);
        buildBody(snapshot, body);
        scroll->setWidget(body);
        outer->addWidget(scroll);
        win->resize(snapshot.width, snapshot.height);
        windows_[handle] = win;
        syncPanel(handle);
    }

    QMenuBar* buildMenuBar(int handle, QWidget* win) {
        auto* bar = new QMenuBar(win);
        MenuBar snapshot;
        {
            std::lock_guard lock(M().mutex);
            MenuBar* mb = M().menuBar(handle);
            if (!mb) return bar;
            snapshot = *mb;
        }
        auto& menuViews = menus_[handle];
        for (const auto& menu : snapshot.menus) {
            QMenu* qm = bar->addMenu(Q(menu.name));
            menuViews.menus.push_back(qm);
            for (const auto& it : menu.items) {
                if (it.separator) {
                    qm->addSeparator();
                    continue;
                }
                QAction* a = qm->addAction(Q(it.name));
                int id = it.id;
                QObject::connect(a, &QAction::triggered, [handle, id, a] {
                    a->setChecked(a->property("modelChecked").toBool());  // the program sets marks
                    int panel = 0;
                    {
                        std::lock_guard lock(M().mutex);
                        if (MenuBar* mb = M().menuBar(handle)) panel = mb->panel;
                    }
                    if (!M().blocked(panel)) DispatchMenu(handle, id);
                });
                menuViews.items[id] = a;
            }
        }
        syncMenu(handle);
        return bar;
    }

    void buildBody(const Panel& p, QWidget* body) {
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        std::vector<std::vector<std::string>> layout = p.layout;
        std::set<std::string> placed;
        for (auto& row : layout)
            for (auto& g : row) placed.insert(g);
        // groups not named in the layout, and controls without a group, come last
        std::vector<std::string> rest;
        for (const auto& g : p.groups)
            if (!placed.count(g.name)) rest.push_back(g.name);
        bool ungrouped = false;
        for (const auto& c : p.controls)
            if (c.group.empty() && c.kind != Kind::Timer) ungrouped = true;
        if (ungrouped) rest.push_back("");
        for (auto& g : rest) layout.push_back({g});

        for (const auto& row : layout) {
            auto* h = new QHBoxLayout;
            bool big = false;
            for (const auto& gname : row) {
                const Group* g = nullptr;
                for (const auto& gg : p.groups)
                    if (gg.name == gname) g = &gg;
                QGroupBox* box = new QGroupBox(g ? Q(g->title) : QString(), body);
                if (!g || g->title.empty()) box->setFlat(true);
                if (g) groupBoxes_[p.handle][g->name] = box;
                auto* grid = new QGridLayout(box);
                int columns = g ? g->columns : 2;
                int r = 0, col = 0;
                bool bigRow = false;
                for (const auto& c : p.controls) {
                    if (c.group != gname || c.kind == Kind::Timer) continue;
                    CtrlView* v = buildControl(p, c, box);
                    if (!v) continue;
                    int span = std::min(c.span, columns);
                    if (col + span > columns) ++r, col = 0;
                    grid->addWidget(v->cell, r, col, 1, span);
                    col += span;
                    if (c.kind == Kind::Tab || c.kind == Kind::TextBox || c.kind == Kind::Table ||
                        c.kind == Kind::Graph) {
                        big = bigRow = true;
                        grid->setRowStretch(r, 1);  // large controls take the room there is
                    }
                }
                if (!bigRow) grid->setRowStretch(r + 1, 1);
                h->addWidget(box, 1);
            }
            rows->addLayout(h, big ? 1 : 0);
        }
        // timers have no widget
        for (const auto& c : p.controls)
            if (c.kind == Kind::Timer) buildControl(p, c, body);
    }

    CtrlView* buildControl(const Panel& p, const Control& c, QWidget* parent) {
        auto v = std::make_unique<CtrlView>();
        v->panel = p.handle;
        v->id = c.id;
        v->kind = c.kind;
        int ph = p.handle, id = c.id;
        auto cell = new QWidget(parent);
        v->cell = cell;
        CtrlView* raw = v.get();
        const CtrlBuild build{c, raw, cell};
        switch (c.kind) {
            case Kind::Numeric:
                BuildNumeric(build);
                break;
            case Kind::String:
                BuildString(build);
                break;
            case Kind::Label:
                BuildLabel(build);
                break;
            case Kind::TextBox:
                BuildTextBox(build);
                break;
            case Kind::Command:
                BuildCommand(build);
                break;
            case Kind::Toggle:
            case Kind::CheckBox:
                BuildToggle(build);
                break;
            case Kind::Ring:
                BuildRing(build);
                break;
            case Kind::Led:
                BuildLed(build);
                break;
            case Kind::Meter:
                BuildMeter(build);
                break;
            case Kind::Table:
                BuildTable(build);
                break;
            case Kind::Graph:
                BuildGraph(build);
                break;
            case Kind::Picture:
                BuildPicture(build);
                break;
            case Kind::Tab: {
                auto* tabs = new QTabWidget(cell);
                auto* l = new QVBoxLayout(cell);
                l->setContentsMargins(0, 0, 0, 0);
                l->addWidget(tabs);
                raw->input = tabs;
                for (int pageHandle : c.pages) {
                    Panel page;
                    {
                        std::lock_guard lock(M().mutex);
                        Panel* pp = M().panel(pageHandle);
                        if (!pp) continue;
                        page = *pp;
                    }
                    auto* w = new QWidget(tabs);
                    buildBody(page, w);
                    tabs->addTab(w, Q(page.title));
                    pageWidgets_[pageHandle] = {tabs, tabs->count() - 1};
                }
                QObject::connect(tabs, &QTabWidget::currentChanged, [this, tabs](int index) {
                    for (auto& [page, where] : pageWidgets_)
                        if (where.first == tabs && where.second == index) syncStale(page);
                });
                raw->sync = [](const Control&) {};
                raw->take = [tabs](const ViewInput& in) {
                    if (in.verb != ViewInput::Verb::Commit || !in.hasValue)
                        return InputResult::NoWidget;
                    if (in.value.i < 0 || in.value.i >= tabs->count()) return InputResult::Refused;
                    QTabBar* bar = tabs->tabBar();
                    Click(bar, bar->tabRect(static_cast<int>(in.value.i)).center());
                    return InputResult::Done;
                };
                break;
            }
            case Kind::Timer: {
                delete cell;
                v->cell = nullptr;
                auto* t = new QTimer(parent);
                v->timer = t;
                QObject::connect(t, &QTimer::timeout, [raw, ph, id] {
                    // A modal pop-up or dialog holds the timers of the panels it blocks; a tick
                    // whose callback is still running is not repeated.
                    if (raw->ticking || raw->syncing || gView->pumping() || M().blocked(ph)) return;
                    raw->ticking = true;
                    DispatchCtrlEvent(ph, id, EVENT_TIMER_TICK, 0, 0);
                    raw->ticking = false;
                });
                raw->sync = [t](const Control& m) {
                    int ms = std::max(1, static_cast<int>(std::lround(m.interval * 1000)));
                    if (t->interval() != ms) t->setInterval(ms);
                    if (m.enabled && !t->isActive()) t->start();
                    if (!m.enabled && t->isActive()) t->stop();
                };
                break;
            }
        }
        CtrlView* out = v.get();
        ctrls_[{ph, id}] = std::move(v);
        syncControl(ph, id);
        return out->cell ? out : nullptr;
    }

    void destroy(int panel) {
        // Hiding a window still sends its widgets focus events (a line edit then reports an
        // edit): the control views stay alive, quiet, until the window itself is gone.
        for (auto it = ctrls_.begin(); it != ctrls_.end();) {
            if (it->first.first != panel) {
                ++it;
                continue;
            }
            it->second->syncing = true;
            retired_.push_back(std::move(it->second));
            it = ctrls_.erase(it);
        }
        pageWidgets_.erase(panel);
        stale_.erase(panel);
        groupBoxes_.erase(panel);
        auto w = windows_.find(panel);
        if (w != windows_.end()) {
            QWidget* win = w->second;
            windows_.erase(w);
            win->hide();
            QObject::connect(win, &QObject::destroyed, [this] { retired_.clear(); });
            win->deleteLater();
        }
    }

    // ---- syncing --------------------------------------------------------------------------
    // A tab page that is not the current one shows nothing: its widgets follow the model when
    // the page is brought up, so a refresh of every page costs only what is on screen.
    bool pageHidden(int panel) const {
        auto pg = pageWidgets_.find(panel);
        return pg != pageWidgets_.end() && pg->second.first->currentIndex() != pg->second.second;
    }
    void syncStale(int page) {
        auto st = stale_.find(page);
        if (st == stale_.end()) return;
        std::set<int> ids;
        ids.swap(st->second);
        stale_.erase(st);
        for (int id : ids) syncControl(page, id);
    }

    void syncControl(int panel, int control) {
        auto it = ctrls_.find({panel, control});
        if (it == ctrls_.end()) return;
        CtrlView& v = *it->second;
        if (v.kind != Kind::Timer && v.kind != Kind::Tab && pageHidden(panel)) {
            stale_[panel].insert(control);
            return;
        }
        Control snapshot;
        {
            std::lock_guard lock(M().mutex);
            Panel* p = M().panel(panel);
            Control* c = p ? p->find(control) : nullptr;
            if (!c) return;
            if (c->kind == Kind::TextBox) {
                // the view takes the changes, not all the lines (unless it must redraw)
                std::deque<std::string> lines;
                lines.swap(c->lines);
                snapshot = *c;
                lines.swap(c->lines);
                if (c->linesRedraw) snapshot.lines = c->lines;
                c->lineInserts.clear();
                c->linesRedraw = false;
            } else {
                snapshot = *c;
            }
        }
        v.syncing = true;
        if (v.sync) v.sync(snapshot);
        if (v.label && v.label->text() != Q(snapshot.label)) {
            v.label->setText(Q(snapshot.label));
            // a label is never cut: the layout makes room for the whole text
            v.label->setMinimumWidth(v.label->sizeHint().width());
        }
        if (v.input) {
            v.input->setEnabled(!snapshot.dimmed);
            if (!snapshot.tooltip.empty() && v.input->toolTip() != Q(snapshot.tooltip))
                v.input->setToolTip(Q(snapshot.tooltip));
        }
        if (v.cell) v.cell->setVisible(snapshot.visible);
        v.syncing = false;
    }

    void syncPanel(int panel) {
        Panel snapshot;
        bool popup = false;
        {
            std::lock_guard lock(M().mutex);
            Panel* p = M().panel(panel);
            if (!p) return;
            snapshot.title = p->title;
            snapshot.displayed = p->displayed;
            snapshot.groups = p->groups;
            snapshot.tabControl = p->tabControl;
            for (int h : M().popups) popup |= h == panel;
        }
        auto gb = groupBoxes_.find(panel);
        if (gb != groupBoxes_.end())
            for (const auto& g : snapshot.groups)
                if (auto b = gb->second.find(g.name); b != gb->second.end())
                    b->second->setTitle(Q(g.title));
        if (auto pg = pageWidgets_.find(panel); pg != pageWidgets_.end()) {
            pg->second.first->setTabText(pg->second.second, Q(snapshot.title));
            return;
        }
        QWidget* w = windowOf(panel);
        if (!w) return;
        w->setWindowTitle(Q(snapshot.title));
        Qt::WindowModality want = popup ? Qt::ApplicationModal : Qt::NonModal;
        if (snapshot.displayed) {
            if (w->windowModality() != want) {
                bool was = w->isVisible();
                if (was) w->hide();
                w->setWindowModality(want);
            }
            if (!w->isVisible()) {
                w->show();
                FitToContents(w);
            }
            if (popup) w->raise(), w->activateWindow();
        } else if (w->isVisible()) {
            w->hide();
        }
    }

    void syncMenu(int handle) {
        auto it = menus_.find(handle);
        if (it == menus_.end()) return;
        MenuBar snapshot;
        {
            std::lock_guard lock(M().mutex);
            MenuBar* mb = M().menuBar(handle);
            if (!mb) return;
            snapshot = *mb;
        }
        for (size_t i = 0; i < snapshot.menus.size() && i < it->second.menus.size(); ++i) {
            it->second.menus[i]->setTitle(Q(snapshot.menus[i].name));
            for (const auto& item : snapshot.menus[i].items) {
                auto a = it->second.items.find(item.id);
                if (item.separator || a == it->second.items.end()) continue;
                a->second->setText(Q(item.name));
                a->second->setCheckable(item.checkable);
                a->second->setChecked(item.checked);
                a->second->setProperty("modelChecked", item.checked);
                a->second->setEnabled(!item.dimmed);
            }
        }
    }

    struct MenuViews {
        std::vector<QMenu*> menus;
        std::map<int, QAction*> items;
    };
    std::map<int, QWidget*> windows_;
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

int gArgc = 1;
char gArg0[] = "qd57";
char* gArgv[] = {gArg0, nullptr};

// The offscreen platform reports every window whose size hints it cannot pass on, and every
// raise or keyboard grab it cannot do; that is noise on standard error, which scripts and
// technicians read.
void QuietMessages(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (msg.contains("propagateSizeHints") || msg.startsWith("This plugin does not support"))
        return;
    QByteArray text = qFormatLogMessage(type, ctx, msg).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

}  // namespace

// Used by tests and tools that want a screenshot of a panel's window.
QWidget* WindowOfPanel(int panel) { return gView ? gView->windowOf(panel) : nullptr; }
void FlushView() {
    if (gView) gView->flush();
}

}  // namespace qd57::ui::qtview

int InitRunTimeEngine(int argc, char** argv, const CallbackEntry* table) {
    using namespace qd57::ui;
    static bool bound = false;
    if (bound) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* script = std::getenv("UI_SCRIPT");
    bool scripted = script && *script;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!qApp && !(platform && *platform) && !qd57::ui::qtview::HaveDisplay()) {
        if (!scripted) {
            std::fprintf(stderr,
                         "No display (DISPLAY and WAYLAND_DISPLAY are unset): run under a virtual "
                         "one, e.g. xvfb-run -a %s\n",
                         argc > 0 && argv ? argv[0] : "program");
            return 0;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // a script needs no screen
    }
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::string dir = "/tmp/qd57-runtime-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
    }
    Model& m = Model::instance();
    {
        std::lock_guard lock(m.mutex);
        for (const CallbackEntry* e = table; e && e->name; ++e) m.callbacks[e->name] = *e;
    }
    qInstallMessageHandler(qd57::ui::qtview::QuietMessages);
    if (!qApp) {
        if (argc > 0 && argv) {
            qd57::ui::qtview::gArgc = 1;
            qd57::ui::qtview::gArgv[0] = argv[0];
        }
        new QApplication(qd57::ui::qtview::gArgc, qd57::ui::qtview::gArgv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // The classic style draws its frames as plain lines: Fusion's antialiased shapes make a
    // refresh of a page several times slower. A style the user asks for still wins.
    if (const char* style = std::getenv("QT_STYLE_OVERRIDE"); !style || !*style)
        if (QStyle* classic = QStyleFactory::create("Windows")) QApplication::setStyle(classic);
    for (const char* family : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei"}) {
        if (QFontDatabase::hasFamily(family)) {
            QFont f(family);
            f.setPointSize(10);
            QApplication::setFont(f);
            break;
        }
    }
    m.view = new qd57::ui::qtview::QtView();
    std::string language;
    {
        std::lock_guard lock(m.mutex);
        language = m.language;
    }
    qd57::ui::qtview::UseQtTranslations(language);
    bound = true;
    if (scripted) {
        std::string why;
        if (!ScriptDriver::Start(script, &why)) {
            std::fprintf(stderr, "script error: %s\n", why.c_str());
            std::exit(3);
        }
    }
    return 1;
}

void CloseRunTimeEngine() {}
