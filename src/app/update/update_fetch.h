// One request for the update feed: an HTTPS GET on a session of its own, or
// the read of a local feed file, with a cap on the body and deadlines, so an
// endless or trickling answer can neither exhaust memory nor hang the check.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace qv {

struct FeedAnswer {
    // The HTTP status; 200 for a local file that was read; 0 without one.
    int status = 0;
    // The whole body; none when it passed the cap or could not be read.
    std::optional<QByteArray> body;
    // The transport's error; empty when none was reported.
    QString error;
};

struct FeedRequest {
    QUrl feed;
    QString userAgent;
    // When set, the only certificate authorities trusted (tests); otherwise the system's.
    std::optional<QList<QSslCertificate>> caCertificates;
};

// Idle time-out of a transfer and the deadline of the whole check.
inline constexpr int feedIdleMs = 15'000;
inline constexpr int feedDeadlineMs = 60'000;

// Starts the request; `done` runs once, later, on context's thread (never
// from inside this call), and not at all once context is gone.
void fetchFeed(const FeedRequest& request, QObject* context, std::function<void(const FeedAnswer&)> done);

}  // namespace qv
