// Binding a program to the view: the application, its style and fonts, the view itself, and the
// script driver when the program runs under a script.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>

#include "qt_view.h"
#include "ui/script.h"

namespace qd57::ui::qtview {
namespace {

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
}  // namespace qd57::ui::qtview

int InitRunTimeEngine(int argc, char** argv, const CallbackEntry* table) {
    using namespace qd57::ui;
    static bool bound = false;
    if (bound) return 1;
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
    // Standard output carries the script's lines (flushed as written) and the drive link's frame
    // traces, several lines an exchange. A terminal shows each line at once (the C library's
    // own buffering there); into a pipe or a file the traces leave whenever the event loop
    // waits: a write of each line would lengthen every exchange on the line.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     [] { std::fflush(stdout); });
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
