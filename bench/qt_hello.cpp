// The smallest Qt program with a window: one label, shown. What the configurator's start-up
// is measured against, under the same display.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label("Hello, world");
    label.show();
    return app.exec();
}
