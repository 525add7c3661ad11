// Draws the configurator's banner: 787 x 100 pixels, a calm blue gradient and the program's
// name, no logo.
//   make-banner OUT.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-banner OUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);  // fonts need it

    QImage image(787, 100, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, image.width(), image.height());
    sky.setColorAt(0.0, QColor(0x1d, 0x3b, 0x5c));
    sky.setColorAt(1.0, QColor(0x4a, 0x7f, 0xa8));
    p.fillRect(image.rect(), sky);
    // a thin light rule along the bottom edge
    p.fillRect(QRect(0, image.height() - 4, image.width(), 4), QColor(0xd8, 0xe6, 0xf0));

    QFont title("DejaVu Sans", 30, QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(0xf4, 0xf8, 0xfb));
    p.drawText(QRect(28, 10, 600, 56), Qt::AlignLeft | Qt::AlignVCenter, "QD57 Quillon");

    QFont sub("DejaVu Sans", 12);
    p.setFont(sub);
    p.setPen(QColor(0xc6, 0xd8, 0xe6));
    p.drawText(QRect(30, 62, 700, 26), Qt::AlignLeft | Qt::AlignVCenter, "Drive configurator");
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make-banner: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
