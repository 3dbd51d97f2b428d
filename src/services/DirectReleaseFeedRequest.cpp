// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/DirectReleaseFeedRequest.h"

#include "TestHooks.h"
#include "platform/Log.h"
#include "services/DirectReleaseFeed.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslCertificate>

namespace tavik {
namespace {

constexpr qint64 kMaxBytes = DirectReleaseFeed::kMaxDocumentBytes;

// The media type of a Content-Type value, lower-cased, without its parameters.
QByteArray mimeType(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// In a test build only: the certificate authorities of the file that the environment
// names become the only ones trusted, so the tests can serve the feed themselves.
std::optional<QSslConfiguration> testTrustStore() {
    if constexpr (!build::kTestHooks)
        return std::nullopt;
    const QString path = qEnvironmentVariable("TAVIK_TEST_CA_CERTIFICATES");
    if (path.isEmpty())
        return std::nullopt;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(path, QSsl::Pem));
    logLine("⚠️ Test build: the release feed is checked against " +
            logText(path.toStdString()) + " only");
    return tls;
}

} // namespace

DirectReleaseFeedRequest::DirectReleaseFeedRequest()
    : DirectReleaseFeedRequest([] {
          Options options;
          options.endpoint = DirectReleaseFeed::endpointURL();
          options.tls = testTrustStore();
          return options;
      }()) {}

DirectReleaseFeedRequest::DirectReleaseFeedRequest(Options options, Clock& clock)
    : options_(std::move(options)), clock_(clock) {}

DirectReleaseFeedRequest::~DirectReleaseFeedRequest() {
    completion_ = nullptr;
    finish(Failure::invalidResponse); // cancels a running transfer; nobody is told
}

void DirectReleaseFeedRequest::start(Completion completion) {
    if (session_ || finished_)
        return;
    completion_ = std::move(completion);

    session_ = std::make_unique<QNetworkAccessManager>();
    session_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    session_->setAutoDeleteReplies(false);
    if (options_.proxy)
        session_->setProxy(*options_.proxy);

    QNetworkRequest request(options_.endpoint);
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(static_cast<int>(options_.idleTimeout.count()));
    if (options_.tls)
        request.setSslConfiguration(*options_.tls);

    reply_ = session_->get(request);
    // Bounds what the network layer buffers ahead of readyRead: one byte past the limit
    // is enough to see that a body is too large.
    reply_->setReadBufferSize(kMaxBytes + 1);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &DirectReleaseFeedRequest::handleHead);
    connect(reply_, &QNetworkReply::readyRead, this, &DirectReleaseFeedRequest::handleBody);
    connect(reply_, &QNetworkReply::finished, this, &DirectReleaseFeedRequest::handleCompletion);
    transferTimer_ = clock_.once(options_.transferTimeout, [this] {
        finish(TransportError{QNetworkReply::TimeoutError,
                              QStringLiteral("The transfer took longer than %1 ms")
                                  .arg(options_.transferTimeout.count())});
    });
}

void DirectReleaseFeedRequest::handleHead() {
    if (headChecked_ || finished_)
        return;
    headChecked_ = true;
    if (!reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isEmpty())
        finish(Failure::redirected);
    else if (!isAcceptableHead())
        finish(Failure::invalidResponse);
}

bool DirectReleaseFeedRequest::isAcceptableHead() const {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() != 200)
        return false;
    if (reply_->url().toString() != options_.endpoint.toString())
        return false;
    if (!reply_->hasRawHeader("Content-Type") ||
        mimeType(reply_->rawHeader("Content-Type")) != "application/json")
        return false;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    return !length.isValid() || length.toLongLong() <= kMaxBytes;
}

void DirectReleaseFeedRequest::handleBody() {
    handleHead();
    if (finished_)
        return;
    const QByteArray chunk = reply_->readAll();
    if (bytes_.size() + chunk.size() > kMaxBytes) {
        finish(Failure::tooLarge);
        return;
    }
    bytes_.append(chunk);
}

void DirectReleaseFeedRequest::handleCompletion() {
    if (finished_)
        return;
    if (reply_->error() != QNetworkReply::NoError) {
        finish(TransportError{reply_->error(), reply_->errorString()});
        return;
    }
    handleBody(); // whatever arrived after the last readyRead
    if (!finished_)
        finish(bytes_);
}

void DirectReleaseFeedRequest::finish(Result result) {
    if (finished_)
        return;
    finished_ = true;
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    transferTimer_.reset();
    if (reply_) {
        // This may run inside one of the reply's own signals: detach, cancel, and let
        // the event loop delete it.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    if (session_)
        session_.release()->deleteLater();
    bytes_.clear();
    if (completion)
        completion(std::move(result));
}

} // namespace tavik
