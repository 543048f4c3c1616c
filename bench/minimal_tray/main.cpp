// A tray icon and a 5-second timer, nothing else: what any tray program costs at idle. Prints
// "READY" on its first turn of the event loop.
//   minimal_tray                                   the timer looks at this program's own file
//   minimal_tray --same-io <status> <heartbeat>    the I/O a status tray cannot do without: a stat
//                                                  of the status file every 5 s and an atomic,
//                                                  synced heartbeat at start and every 30 s
#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The heartbeat's whole protocol: a new file beside the old one, written, synced, renamed over it.
void writeHeartbeat(const std::string &path)
{
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const QByteArray body = "{\"pid\":" + QByteArray::number(::getpid()) + ",\"schemaVersion\":1,\"updatedAt\":\""
        + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + "\"}";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    qsizetype written = 0;
    while (written < body.size()) {
        const ssize_t n = ::write(fd, body.constData() + written, size_t(body.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    if (written == body.size() && ::fsync(fd) == 0 && ::rename(temporary.c_str(), path.c_str()) == 0) {
        ::close(fd);
        return;
    }
    ::close(fd);
    ::unlink(temporary.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const bool sameIO = argc >= 4 && std::strcmp(argv[1], "--same-io") == 0;
    const std::string statusPath = sameIO ? argv[2] : "";
    const std::string heartbeatPath = sameIO ? argv[3] : "";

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
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (sameIO) {
            struct stat seen;
            [[maybe_unused]] const int found = ::stat(statusPath.c_str(), &seen);
        } else {
            // As little as a timer that looks at something: one stat of this program's own file.
            [[maybe_unused]] const bool here = QFileInfo::exists(QCoreApplication::applicationFilePath());
        }
    });
    timer.start();
    QTimer heartbeat;
    if (sameIO) {
        writeHeartbeat(heartbeatPath);
        heartbeat.setInterval(30000);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { writeHeartbeat(heartbeatPath); });
        heartbeat.start();
    }

    QTimer::singleShot(0, [] {
        std::puts("READY");
        std::fflush(stdout);
    });
    return app.exec();
}
