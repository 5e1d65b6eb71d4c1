// What the update tests share: a test certificate authority made with the
// openssl command, a small HTTPS server on the loopback address, a catcher for
// opened links, an answerer for modal alerts and a wait that runs the event loop.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace qv::test {

// Runs the event loop until cond holds or ms have passed; returns cond().
bool waitUntil(const std::function<bool()>& cond, int ms);

// A feed file in dir with the given bytes; returns its path.
std::string writeFeed(const QTemporaryDir& dir, const std::string& name, const QByteArray& bytes);
// A feed document of one release.
QByteArray feedDocument(const std::string& version, const std::string& download, const std::string& notes = {});

struct TestPki {
    QSslCertificate ca;
    QSslCertificate serverCert;  // signed by ca, for 127.0.0.1
    QSslKey serverKey;
    QSslCertificate strangerCert;  // self-signed, for 127.0.0.1
    QSslKey strangerKey;
    QString error;  // empty when all was made
};
// Made once per process, in a temporary folder.
const TestPki& testPki();

class HttpsTestServer final : public QTcpServer {
public:
    enum class Mode {
        answer,             // status and body, then close
        silentAfterHeaders, // headers promising a body that never comes
        tenMegabytes,       // a 10 MB body, all at once
        endless,            // a body that never ends, as fast as it is read
        trickle,            // one byte a second
    };
    HttpsTestServer(const QSslCertificate& cert, const QSslKey& key);

    Mode mode = Mode::answer;
    int status = 200;
    QByteArray body;

    // Requests whose head arrived, and the head of the last one.
    int requests = 0;
    QByteArray lastHead;
    // Connections that finished the TLS handshake.
    int encrypted = 0;

    QUrl feedUrl() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate cert_;
    QSslKey key_;
};

// Stands in for the browser: records every link opened through QDesktopServices.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url);
};

// Watches for a modal window while the code under test runs one, notes its
// texts and answers it: by pressing the button with the given title, or by
// closing the panel when the title is empty.
class AlertAnswerer final : public QObject {
public:
    explicit AlertAnswerer(QString press);
    QString press;
    int seen = 0;
    QStringList texts;
    std::vector<Qt::TextFormat> formats;
    QStringList buttons;

private:
    void poll();
    QTimer timer_;
    QDialog* last_ = nullptr;
};

}  // namespace qv::test
