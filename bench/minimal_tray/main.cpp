// A tray icon and a 5-second timer, nothing else: what any tray program costs at idle.
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QImage image(22, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(4, 2, 14, 16));
    }
    QSystemTrayIcon tray(QIcon(QPixmap::fromImage(image)));
    tray.show();

    QTimer timer;
    timer.setInterval(5000);
    QObject::connect(&timer, &QTimer::timeout, [] {
        // As little as a timer that looks at something: one stat of this program's own file.
        [[maybe_unused]] const bool here = QFileInfo::exists(QCoreApplication::applicationFilePath());
    });
    timer.start();

    std::puts("READY");
    std::fflush(stdout);
    return app.exec();
}
