/*
 * Fetches the feed's bytes from a local file or over the network and reports both in the same
 * FeedAnswer form. A local file is read at once inside fetchFeed(), while a network request lives
 * in a FeedTransfer that collects the body as it arrives. The transfer ends through finished(),
 * whether the reply completes, passes the size cap or runs out of time. Both paths post the
 * callback to the context's event queue, so the caller's code has returned to its loop before the
 * answer comes.
 */
#include "app/update/update_fetch.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/update/update.h"

namespace qv {

namespace {

const QString timedOut = QStringLiteral("The request timed out.");

// Reads at most one byte past the cap. Opened without blocking, so a FIFO
// without a writer cannot hold the check.
FeedAnswer readLocal(const QString& path) {
    FeedAnswer a;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        a.error = qt_error_string(errno);
        return a;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        a.error = file.errorString();
        return a;
    }
    QByteArray body;
    char buf[8192];
    // The loop runs while the body is within the cap, so a larger file is noticed without being
    // read to its end: eight full reads make 65536 bytes, one too many, and stop it.
    while (body.size() <= Update::maxFeedBytes) {
        const qint64 n = file.read(buf, sizeof buf);
        if (n < 0) {
            a.error = file.errorString();
            return a;
        }
        if (n == 0) break;
        body.append(buf, static_cast<qsizetype>(n));
    }
    // A file that was read reports 200 like a web answer, so UpdateWatch::look() needs no separate
    // branch. One over the cap keeps the 200 but has no body.
    a.status = 200;
    if (body.size() <= Update::maxFeedBytes) a.body = std::move(body);
    return a;
}

// One GET on a session of its own, deleted once it has answered.
class FeedTransfer final : public QObject {
public:
    FeedTransfer(const FeedRequest& request, QObject* context, std::function<void(const FeedAnswer&)> done)
        : QObject(context), done_(std::move(done)) {
        QNetworkRequest req(request.feed);
        req.setRawHeader("User-Agent", request.userAgent.toUtf8());
        // This limit restarts whenever bytes move, so a slow trickle never reaches it; deadline_
        // bounds the whole transfer instead.
        req.setTransferTimeout(feedIdleMs);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // Redirects are followed, but not from https down to http.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        if (request.caCertificates) {
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setCaCertificates(*request.caCertificates);
            req.setSslConfiguration(conf);
        }
        reply_ = nam_.get(req);
        // Qt stops reading from the socket while this much is unread.
        reply_->setReadBufferSize(Update::maxFeedBytes + 1);
        connect(reply_, &QIODevice::readyRead, this, [this] { take(); });
        connect(reply_, &QNetworkReply::finished, this, [this] { finished(); });
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            // Set before abort(), which emits finished() before it returns; finished() reads the
            // flag to report the time-out.
            late_ = true;
            reply_->abort();
        });
        deadline_.start(feedDeadlineMs);
    }

private:
    void take() {
        // After an abort, finished() calls back into here; this test stops it from collecting
        // bytes again or aborting twice.
        if (over_ || late_) return;
        body_ += reply_->readAll();
        if (body_.size() > Update::maxFeedBytes) {
            over_ = true;
            body_.clear();
            reply_->abort();
        }
    }

    void finished() {
        // The last take() below can pass the cap and abort the reply, which may signal again. The
        // flag keeps the answer to one, as done_ is moved out on the first pass.
        if (answered_) return;
        answered_ = true;
        deadline_.stop();
        // Collects bytes still unread when the reply ended; without it the tail of the body could
        // be lost.
        take();
        FeedAnswer a;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With no HTTP response, as after a failed connection, the status stays 0 and the error
        // text tells why.
        if (status.isValid()) a.status = status.toInt();
        if (late_) {
            a.error = timedOut;
        } else if (over_) {
            // Refused by the cap: no body and no error of the transport.
        } else if (reply_->error() != QNetworkReply::NoError) {
            // Nobody else aborts the reply: a cancel is the idle time-out.
            a.error = reply_->error() == QNetworkReply::OperationCanceledError ? timedOut : reply_->errorString();
        } else {
            a.body = body_;
        }
        QPointer<QObject> context = parent();
        auto done = std::move(done_);
        deleteLater();
        // The callback and answer are copied into the posted call because this object is about to
        // be deleted. Qt drops the call if the context is destroyed before it runs.
        if (context) QMetaObject::invokeMethod(context, [done, a] { done(a); }, Qt::QueuedConnection);
    }

    std::function<void(const FeedAnswer&)> done_;
    QNetworkAccessManager nam_;
    QNetworkReply* reply_ = nullptr;
    QTimer deadline_;
    QByteArray body_;
    bool over_ = false;
    bool late_ = false;
    bool answered_ = false;
};

}  // namespace

void fetchFeed(const FeedRequest& request, QObject* context, std::function<void(const FeedAnswer&)> done) {
    if (!context) return;
    if (request.feed.isLocalFile()) {
        const FeedAnswer a = readLocal(request.feed.toLocalFile());
        QMetaObject::invokeMethod(context, [done = std::move(done), a] { done(a); }, Qt::QueuedConnection);
        return;
    }
    // Not leaked: the context is its parent, and finished() schedules its deletion. Destroying the
    // context first ends the transfer without a callback.
    new FeedTransfer(request, context, std::move(done));
}

}  // namespace qv
