// The smallest Qt program with a window: one label, shown. What the configurator's start-up
// is measured against, under the same display.
// `bench_qt_hello WIDTH HEIGHT`: the same window made that large, with a menu bar and the label
// in Chinese, as the configurator's main window has: what a window of that size costs before
// anything is in it.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        QLabel label("Hello, world");
        label.show();
        return app.exec();
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    bar->addMenu(QString::fromUtf8("文件"));
    layout->setMenuBar(bar);
    layout->addWidget(new QLabel(QString::fromUtf8("你好，世界")));
    window.resize(QString(argv[1]).toInt(), QString(argv[2]).toInt());
    window.show();
    return app.exec();
}
