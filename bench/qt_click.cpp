// The smallest Qt program that answers a script's clicks as the configurator does: a window of
// a button and a text box the button clears. Of the file named by UI_SCRIPT it takes the
// "press" lines (a click on the button: a press and a release delivered as the window system's),
// the "print" lines (one line on standard output) and the "wait" lines, one line per pass of
// the event loop as the configurator's driver does; the other lines are skipped. What a click's
// answer costs on the display itself, without any of our code.
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Step {
    enum { Press, Print, Wait } kind;
    int ms;
};

std::vector<Step> ReadScript(const char* path) {
    std::vector<Step> steps;
    std::ifstream in(path ? path : "");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("press ", 0) == 0) steps.push_back({Step::Press, 0});
        if (line.rfind("print ", 0) == 0) steps.push_back({Step::Print, 0});
        if (line.rfind("wait ", 0) == 0) steps.push_back({Step::Wait, std::atoi(line.c_str() + 5)});
    }
    return steps;
}

void Send(QWidget* w, QEvent::Type type, ulong time) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    e.setTimestamp(time);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::instance()->notify(w, &e);
}

// The next line runs as the driver's does: queued to the event loop, then on a timer.
void Post(const std::function<void()>& fn, int ms) {
    QMetaObject::invokeMethod(
        qApp, [fn, ms] { QTimer::singleShot(ms, qApp, fn); }, Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QPlainTextEdit;
    auto* button = new QPushButton("Clear");
    layout->addWidget(text);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, text, &QPlainTextEdit::clear);
    window.resize(640, 400);
    window.show();

    const std::vector<Step> steps = ReadScript(std::getenv("UI_SCRIPT"));
    size_t next = 0;
    ulong time = 1000;
    std::function<void()> step = [&] {
        if (next == steps.size()) {
            app.quit();
            return;
        }
        const Step s = steps[next++];
        if (s.kind == Step::Press) {
            time += 500;  // far enough apart that no two clicks make a double click
            Send(button, QEvent::MouseButtonPress, time);
            Send(button, QEvent::MouseButtonRelease, time);
        } else if (s.kind == Step::Print) {  // in the configurator's form: read alike
            std::fputs("6 title = clicked\n", stdout);
            std::fflush(stdout);
        }
        Post(step, s.kind == Step::Wait ? s.ms : 0);
    };
    Post(step, 0);
    return app.exec();
}
