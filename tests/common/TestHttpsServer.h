// An HTTPS server on 127.0.0.1 for tests: a certificate from a test authority that the test process
// trusts (or, on request, one it does not), a minimal HTTP/1.1 answer per path, and a count of
// requests. Endpoints point the web host at it, so the code under test builds its usual addresses.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSslServer>
#include <QString>

class TestHttpsServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        Answer(int status = 200, QByteArray body = {}) : status(status), body(std::move(body)) {}
        // A body streamed from a file.
        static Answer file(const QString &path)
        {
            Answer answer;
            answer.bodyFile = path;
            return answer;
        }

        int status = 200;
        QByteArray body;
        // Streamed from a file instead of `body`, never held whole in memory.
        QString bodyFile;
        // Sent as Content-Length; -1: the body's size. A larger value with the connection closed
        // after the body is a transfer cut short.
        qint64 declaredLength = -1;
        QByteArray extraHeaders; // whole lines, each ending in "\r\n"
        // After this answer, new connections get the certificate the client does not trust.
        bool untrustedAfter = false;
        // Above 0: the body goes out one byte at a time, this many milliseconds apart.
        int trickleMs = 0;
    };

    // `trusted`: a certificate from the authority that the process's default TLS configuration
    // trusts; otherwise a self-signed one it does not.
    explicit TestHttpsServer(bool trusted = true, QObject *parent = nullptr);
    ~TestHttpsServer() override;

    quint16 port() const { return m_server.serverPort(); }
    // The certificate for new connections.
    void setTrusted(bool trusted);
    // Endpoints' web host becomes 127.0.0.1 with this server's port.
    void becomeWebHost() const;
    QString url(const QString &path) const;

    void answer(const QString &path, const Answer &answer) { m_answers.insert(path, answer); }
    int requests(const QString &path) const { return m_requests.value(path); }
    // Streamed answers whose file was handed to the socket to its end (a client that stops reading
    // early leaves it unfinished).
    int fullySent(const QString &path) const { return m_fullySent.value(path); }
    // Connections whose handshake began, also those the client then refused.
    int handshakes() const { return m_handshakes; }

private:
    void serve(QSslSocket *socket);
    void respond(QSslSocket *socket, const QString &path);

    QSslServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_requests;
    QHash<QString, int> m_fullySent;
    int m_handshakes = 0;
};
