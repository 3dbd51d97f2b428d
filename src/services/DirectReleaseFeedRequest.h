// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace tavik {

// One fetch of the release feed, as the update checker sees it.
class ReleaseFeedFetch {
public:
    // The fetch's own refusals.
    enum class Failure { invalidResponse, tooLarge, redirected };
    // What the network layer reported: no route, DNS or TLS failure, time-out, a
    // connection closed early.
    struct TransportError {
        QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
        QString description;
    };
    // The body on success.
    using Result = std::variant<QByteArray, Failure, TransportError>;
    using Completion = std::function<void(Result)>;

    virtual ~ReleaseFeedFetch() = default;
    // Starts the fetch; the completion is called at most once, on the caller's thread.
    virtual void start(Completion completion) = 0;
};

// A one-shot, size-bounded HTTPS GET of the feed: no redirect followed, no cookies,
// cache or credentials, and only a plain 200 JSON answer from the feed address itself.
// The body is cut off and refused as soon as it would pass the document bound, so
// nothing larger is ever held.
//
// Lives on the main thread: the network reply's signals, the transfer time-out (on the
// clock) and the completion arrive there. Destroying a running request cancels it without
// calling the completion.
class DirectReleaseFeedRequest final : public QObject, public ReleaseFeedFetch {
    Q_OBJECT
public:
    struct Options {
        QUrl endpoint;
        // Longest time without any bytes (the network layer's own timer), and longest time
        // for the whole transfer (on the request's clock).
        std::chrono::milliseconds idleTimeout{15000};
        std::chrono::milliseconds transferTimeout{20000};
        // Tests trust only their own certificate authority and reach the host through
        // a loopback tunnel; the application leaves both to the system.
        std::optional<QSslConfiguration> tls;
        std::optional<QNetworkProxy> proxy;
    };

    // Fetches the compiled-in feed address with the standard time-outs.
    DirectReleaseFeedRequest();
    explicit DirectReleaseFeedRequest(Options options, Clock& clock = Clock::system());
    ~DirectReleaseFeedRequest() override;

    // Does nothing while a fetch runs or after one has finished.
    void start(Completion completion) override;

    bool isRunning() const { return session_ != nullptr; }
    bool isFinished() const { return finished_; }

private:
    void handleHead();
    void handleBody();
    void handleCompletion();
    bool isAcceptableHead() const;
    void finish(Result result);

    Options options_;
    Clock& clock_;
    std::unique_ptr<QNetworkAccessManager> session_;
    QPointer<QNetworkReply> reply_;
    QByteArray bytes_;
    Completion completion_;
    std::unique_ptr<Clock::Timer> transferTimer_;
    bool headChecked_ = false;
    bool finished_ = false;
};

} // namespace tavik
