/*
 * Runs a small TLS server inside the test process, on the same event loop as the client it serves.
 * The first server made also creates the certificates and adds their authority to the process's
 * default TLS configuration. Each connection then goes through serve(), which collects the request
 * head, and respond(), which counts the path, looks up its answer and sends it whole, byte by byte
 * or in slices from a file. A connection carries one answer and is then closed, and a path without
 * an answer gets a 404.
 */
#include "TestHttpsServer.h"

#include "Runtime/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

namespace {

void openssl(const QStringList &arguments)
{
    // The merged channels put the tool's error text into the fatal message. A tool that cannot
    // start, runs past 30 seconds, crashes or exits with anything but 0 ends the process.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("openssl %s failed: %s", qPrintable(arguments.join(u' ')), process.readAll().constData());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// The test authority and the two server identities, made once per process with the openssl tool.
struct Certificates {
    QSslCertificate authority;
    Identity trusted;
    Identity untrusted;

    static const Certificates &get()
    {
        // A function-local static is initialised once, even with several threads, so the openssl
        // runs and the change to the default configuration happen a single time.
        static const Certificates made = make();
        return made;
    }

    static Certificates make()
    {
        // The folder is deleted when make() returns, so everything needed later has to be loaded
        // into memory before that.
        QTemporaryDir dir;
        const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
        // -nodes leaves the private keys unencrypted, so QSslKey can load them without a
        // passphrase.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // CA:TRUE and keyCertSign are what allow this certificate to vouch for another one during
        // verification.
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                + QStringList{QStringLiteral("-keyout"), at("ca.key"), QStringLiteral("-out"), at("ca.pem"),
                              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=Wendraloft Test Authority"), QStringLiteral("-addext"),
                              QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                              QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
        openssl(QStringList{QStringLiteral("req")} + ec
                + QStringList{QStringLiteral("-keyout"), at("server.key"), QStringLiteral("-out"), at("server.csr"),
                              QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        QFile extensions(at("server.ext"));
        if (!extensions.open(QIODevice::WriteOnly)
            || extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") < 0)
            qFatal("cannot write the certificate extensions");
        extensions.close();
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), at("server.csr"),
                 QStringLiteral("-CA"), at("ca.pem"), QStringLiteral("-CAkey"), at("ca.key"),
                 QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-extfile"), at("server.ext"), QStringLiteral("-out"), at("server.pem")});
        // Carries the same name and address as the trusted certificate, so what makes a client
        // refuse it is the missing link to the authority, not a wrong host.
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                + QStringList{QStringLiteral("-keyout"), at("self.key"), QStringLiteral("-out"), at("self.pem"),
                              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                              QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                              QStringLiteral("subjectAltName=IP:127.0.0.1")});
        Certificates made;
        made.authority = QSslCertificate(readAll(at("ca.pem")));
        made.trusted = {QSslCertificate(readAll(at("server.pem"))), QSslKey(readAll(at("server.key")), QSsl::Ec)};
        made.untrusted = {QSslCertificate(readAll(at("self.pem"))), QSslKey(readAll(at("self.key")), QSsl::Ec)};
        if (made.authority.isNull() || made.trusted.key.isNull() || made.untrusted.key.isNull())
            qFatal("the test certificates did not load");
        // The client side of this process trusts the authority, as it would a system CA.
        QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
        // Reaches connections that start from the default configuration after this point; a
        // QSslConfiguration copied earlier does not gain the authority.
        defaults.addCaCertificate(made.authority);
        QSslConfiguration::setDefaultConfiguration(defaults);
        return made;
    }
};

// What a connection is sending from a file, a slice at a time as the socket drains.
struct Stream {
    // Shared by the calls that send successive slices. A null file means the end was reached.
    std::unique_ptr<QFile> file;
};

// 262144 bytes: both the size of one read and the backlog below which another slice is queued.
constexpr qint64 sliceSize = 256 * 1024;

} // namespace

TestHttpsServer::TestHttpsServer(bool trusted, QObject *parent) : QObject(parent)
{
    setTrusted(trusted);
    connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_handshakes; });
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied. The cast
        // holds because QSslServer queues QSslSocket objects.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(static_cast<QSslSocket *>(socket));
    });
    // Port 0 lets the system choose a free one, so several servers can run side by side; port()
    // tells which it was.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("the test server cannot listen");
}

TestHttpsServer::~TestHttpsServer() = default;

void TestHttpsServer::setTrusted(bool trusted)
{
    const Certificates &certificates = Certificates::get();
    const Identity &identity = trusted ? certificates.trusted : certificates.untrusted;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    // Clients are not asked for a certificate. The configuration applies to connections accepted
    // from now on; open ones keep the identity they began with.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
}

void TestHttpsServer::becomeWebHost() const
{
    // Starts from the standard endpoints, so earlier overrides are dropped. The change holds for
    // the whole process, and the server that made the last call is the web host.
    Endpoints endpoints = Endpoints::standard();
    endpoints.webHost = QStringLiteral("127.0.0.1");
    endpoints.webPort = port();
    Endpoints::setCurrentForTesting(endpoints);
}

QString TestHttpsServer::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

void TestHttpsServer::serve(QSslSocket *socket)
{
    // Belongs to this object from here on, and deletes itself once disconnected.
    socket->setParent(this);
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
        // The head is already complete and answered, so later data, such as a request body, is
        // ignored and cannot trigger a second answer.
        if (request->contains("\r\n\r\n"))
            return;
        *request += socket->readAll();
        const qsizetype end = request->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // "GET /a HTTP/1.1" splits into three parts, of which the second is the path, including
        // any query. A line with fewer than two parts gives an empty path.
        const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
        respond(socket, line.size() >= 2 ? QString::fromLatin1(line[1]) : QString());
    });
}

void TestHttpsServer::respond(QSslSocket *socket, const QString &path)
{
    m_requests[path] += 1;
    Answer answer = m_answers.value(path, Answer(404, "not here"));
    // The current connection has finished its handshake and goes on undisturbed; the next one
    // meets the other certificate.
    if (answer.untrustedAfter)
        setTrusted(false);
    std::shared_ptr<Stream> stream;
    qint64 size = answer.body.size();
    if (!answer.bodyFile.isEmpty()) {
        stream = std::make_shared<Stream>();
        stream->file = std::make_unique<QFile>(answer.bodyFile);
        if (!stream->file->open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(answer.bodyFile));
        size = stream->file->size();
    }
    // With a 10-byte body and a declared length of 20, the client gets 10 bytes and then the
    // close, and sees a truncated transfer.
    const qint64 declared = answer.declaredLength >= 0 ? answer.declaredLength : size;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
    head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    // The last "\r\n" is the empty line that ends the head, which is why extra headers must bring
    // their own line ends.
    head += "Connection: close\r\n" + answer.extraHeaders + "\r\n";
    socket->write(head);
    if (answer.trickleMs > 0) {
        // As a child of the socket the timer dies with it, so a client that leaves early stops the
        // trickle.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = answer.body] {
            // The close takes a tick of its own: 3 bytes at 100 ms go out at about 100, 200 and
            // 300 ms, and the connection ends at about 400.
            if (*sent == body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(answer.trickleMs);
        return;
    }
    if (!stream) {
        socket->write(answer.body);
        // Closes only after the data already queued has been written.
        socket->disconnectFromHost();
        return;
    }
    auto next = [this, socket, stream, path] {
        if (!stream->file)
            return;
        // Counts both plain and encrypted bytes still waiting, so a slow client holds back the
        // reading and roughly two slices at most are in memory.
        while (socket->bytesToWrite() + socket->encryptedBytesToWrite() < sliceSize) {
            const QByteArray slice = stream->file->read(sliceSize);
            if (slice.isEmpty()) {
                // Dropping the file makes later calls return at once, so the bytes still draining
                // cannot count this answer twice.
                stream->file.reset();
                m_fullySent[path] += 1;
                socket->disconnectFromHost();
                return;
            }
            socket->write(slice);
        }
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, next);
    // Starts the transfer; further slices follow as the socket reports written bytes. An empty
    // file is counted as fully sent right here.
    next();
}
