/*
 * Everything here runs on one thread, driven by the Qt event loop: the server, the link catcher
 * and the alert answerer only make progress while waitUntil or a modal window's own loop handles
 * events. Certificates come first: child openssl processes write PEM files, which are read back
 * once and handed as certificate and key to the HTTPS server. A test sets the server's mode,
 * status and body before the request, since they are read when the request head is complete, and
 * checks the counters afterwards.
 */
#include "tests/app/update_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSslSocket>

#include <memory>

#include "interface/chrome_button.h"

namespace qv::test {

// cond is called again after the loop, so even a condition that holds at once is evaluated twice:
// it must be cheap and free of side effects. A handler that opens a modal window keeps
// processEvents from returning, so the wait can last longer than ms.
bool waitUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

std::string writeFeed(const QTemporaryDir& dir, const std::string& name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    return path.toStdString();
}

// feedDocument("2.0", "u") gives {"release":{"download":"u","version":"2.0"}}; empty notes leave
// the key out altogether rather than writing an empty string.
QByteArray feedDocument(const std::string& version, const std::string& download, const std::string& notes) {
    QJsonObject release{{QStringLiteral("version"), QString::fromStdString(version)},
                        {QStringLiteral("download"), QString::fromStdString(download)}};
    if (!notes.empty()) release.insert(QStringLiteral("notes"), QString::fromStdString(notes));
    return QJsonDocument(QJsonObject{{QStringLiteral("release"), release}}).toJson(QJsonDocument::Compact);
}

namespace {

// The arguments go to the program as a list, without a shell, so none needs quoting. Relative file
// names in them resolve against dir.
bool run(const QString& dir, const QStringList& args, QString& error) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // The order matters: an exit code means something only after a normal exit. A program that
    // cannot be started also ends here, because waitForFinished then returns false.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("openssl ") + args.join(u' ') + QStringLiteral(": ") +
                QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// A file that cannot be opened gives empty bytes, which become a null certificate or key and are
// caught by the check at the end of makePki.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeText(const QString& path, const char* text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

TestPki makePki() {
    TestPki pki;
    // Static, so the folder outlasts this call and is removed when the process ends.
    static QTemporaryDir dir;
    const QString d = dir.path();
    writeText(dir.filePath(QStringLiteral("ca.cnf")),
              "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = Quorvadel Test CA\n"
              "[ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
              "subjectKeyIdentifier = hash\n");
    // One configuration serves the signing request, the signed certificate and the self-signed
    // one. The IP entry in subjectAltName is what lets a client match a URL that names 127.0.0.1.
    writeText(dir.filePath(QStringLiteral("host.cnf")),
              "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = 127.0.0.1\n"
              "[ext]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
              "extendedKeyUsage = serverAuth\nsubjectAltName = IP:127.0.0.1,DNS:localhost\n");
    // -nodes leaves the private keys unencrypted, since QSslKey gets no passphrase below; the ec
    // key type has to agree with the QSsl::Ec given there.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Each step needs files of the earlier ones, and && stops at the first failure with its
    // message in pki.error. Signing names the extensions again through -extfile, as x509 -req does
    // not take them from the request by default. The stranger pair has the same name and
    // extensions as the server's, so only the issuer tells them apart.
    const bool ok =
        run(d, QStringList{"req", "-x509", "-config", "ca.cnf", "-extensions", "ext", "-days", "30", "-keyout",
                           "ca.key", "-out", "ca.pem"} + ec, pki.error) &&
        run(d, QStringList{"req", "-new", "-config", "host.cnf", "-keyout", "server.key", "-out", "server.csr"} + ec,
            pki.error) &&
        run(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "30", "-extfile", "host.cnf", "-extensions", "ext", "-out", "server.pem"},
            pki.error) &&
        run(d, QStringList{"req", "-x509", "-config", "host.cnf", "-extensions", "ext", "-days", "30", "-keyout",
                           "stranger.key", "-out", "stranger.pem"} + ec, pki.error);
    if (!ok) return pki;
    pki.ca = QSslCertificate(readFile(dir.filePath(QStringLiteral("ca.pem"))));
    pki.serverCert = QSslCertificate(readFile(dir.filePath(QStringLiteral("server.pem"))));
    pki.serverKey = QSslKey(readFile(dir.filePath(QStringLiteral("server.key"))), QSsl::Ec);
    pki.strangerCert = QSslCertificate(readFile(dir.filePath(QStringLiteral("stranger.pem"))));
    pki.strangerKey = QSslKey(readFile(dir.filePath(QStringLiteral("stranger.key"))), QSsl::Ec);
    if (pki.ca.isNull() || pki.serverCert.isNull() || pki.serverKey.isNull() || pki.strangerCert.isNull() ||
        pki.strangerKey.isNull())
        pki.error = QStringLiteral("the test certificates could not be read");
    return pki;
}

}  // namespace

// The first call blocks while openssl runs. A failed result is kept too and not tried again, so
// callers look at error first.
const TestPki& testPki() {
    static const TestPki pki = makePki();
    return pki;
}

// Without a port argument the system picks a free one, which feedUrl reads back through
// serverPort().
HttpsTestServer::HttpsTestServer(const QSslCertificate& cert, const QSslKey& key) : cert_(cert), key_(key) {
    listen(QHostAddress::LocalHost);
}

QUrl HttpsTestServer::feedUrl() const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1/updates/quorvadel.json").arg(serverPort()));
}

// Overridden to wrap the raw descriptor in a QSslSocket; such a socket never enters the queue of
// pending connections. Certificate, key and signal connections are all in place before the
// handshake starts.
void HttpsTestServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(cert_);
    socket->setPrivateKey(key_);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    auto head = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::encrypted, this, [this] { ++encrypted; });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket, head] {
        // The truncated head ends with the blank line, so later bytes on the connection are
        // ignored and a request is counted and answered once.
        if (head->endsWith("\r\n\r\n")) return;
        *head += socket->readAll();
        // A head may arrive in pieces; -1 means the blank line is still to come.
        const auto end = head->indexOf("\r\n\r\n");
        if (end < 0) return;
        head->truncate(end + 4);
        ++requests;
        lastHead = *head;
        const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
        auto headers = [&](qint64 length) {
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(length) +
                          "\r\nConnection: close\r\n\r\n");
        };
        switch (mode) {
        case Mode::answer:
            headers(body.size());
            socket->write(body);
            // Closes only after the queued bytes have been written.
            socket->disconnectFromHost();
            break;
        case Mode::silentAfterHeaders:
            headers(1000);
            break;
        case Mode::tenMegabytes: {
            constexpr qint64 size = 10 * 1024 * 1024;
            headers(size);
            socket->write(QByteArray(size, ' '));
            break;
        }
        case Mode::endless: {
            // 1 << 40 is 1099511627776 bytes, too large for a 32-bit int, hence the cast before
            // the shift.
            headers(qint64(1) << 40);
            const QByteArray chunk(64 * 1024, ' ');
            // Keeps about 4 * 65536 = 262144 bytes queued and refills as they leave, so memory
            // stays bounded however long the client reads.
            auto more = [socket, chunk] {
                while (socket->bytesToWrite() < 4 * chunk.size()) socket->write(chunk);
            };
            connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
            more();
            break;
        }
        case Mode::trickle: {
            headers(100000);
            // A child of the socket, so it stops when the connection goes. At one byte a second
            // the promised 100000 bytes would take almost 28 hours.
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
            timer->start(1000);
            break;
        }
        }
    });
    socket->startServerEncryption();
}

// URL handlers are process-wide, so only one catcher should live at a time; the destructor gives
// both schemes back.
UrlCatcher::UrlCatcher() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
}

UrlCatcher::~UrlCatcher() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void UrlCatcher::open(const QUrl& url) { opened.push_back(url); }

// The timer also fires inside the nested loop of a modal window, which is how poll gets to run
// while the code under test is blocked in it.
AlertAnswerer::AlertAnswerer(QString pressTitle) : press(std::move(pressTitle)) {
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start(20);
}

void AlertAnswerer::poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // last_ keeps a panel from being counted twice between being noticed and being answered.
    if (!dialog || dialog == last_ || !dialog->isVisible()) return;
    last_ = dialog;
    ++seen;
    // The lists describe the latest panel only, while seen keeps adding up.
    texts.clear();
    formats.clear();
    buttons.clear();
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        texts << l->text();
        formats.push_back(l->textFormat());
    }
    ChromeButton* target = nullptr;
    for (ChromeButton* b : dialog->findChildren<ChromeButton*>()) {
        buttons << b->text();
        if (!press.isEmpty() && b->text() == press) target = b;
    }
    // The answer is posted with the dialog as context, so it is dropped if the dialog dies first.
    // When no button has the wanted title the panel is rejected, so a wrong title fails a check
    // instead of hanging the test.
    QTimer::singleShot(0, dialog, [dialog, target] {
        if (target) target->click();
        else dialog->reject();
    });
    // The same panel may be shown again later.
    QTimer::singleShot(0, this, [this] { last_ = nullptr; });
}

}  // namespace qv::test
