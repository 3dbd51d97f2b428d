// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/ReleaseFeedHelperRequest.h"

#include "BuildConfig.h"
#include "platform/Log.h"
#include "platform/ResourceLocator.h"

#include <QFileInfo>
#include <QProcess>
#include <string>
#include <utility>

namespace tavik {
namespace {

using Failure = ReleaseFeedFetch::Failure;
using TransportError = ReleaseFeedFetch::TransportError;

constexpr std::pair<Failure, const char*> kFailureNames[] = {
    {Failure::invalidResponse, "invalid-response"},
    {Failure::tooLarge, "too-large"},
    {Failure::redirected, "redirected"},
};

TransportError helperFault(const std::string& what) {
    logLine("⚠️ Release feed helper: " + what);
    return {QNetworkReply::UnknownNetworkError,
            QString::fromStdString("The release feed helper " + what)};
}

} // namespace

QString ReleaseFeedHelperRequest::installedHelper() {
    return QString::fromStdString(
        ResourceLocator::helperProgram(build::kReleaseFeedHelper).string());
}

ReleaseFeedHelperRequest::ReleaseFeedHelperRequest(QString helper, Clock& clock,
                                                   std::chrono::milliseconds timeout)
    : helper_(std::move(helper)), clock_(clock), timeout_(timeout) {}

ReleaseFeedHelperRequest::~ReleaseFeedHelperRequest() {
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished();
    }
}

void ReleaseFeedHelperRequest::start(Completion completion) {
    if (started_)
        return;
    started_ = true;
    completion_ = std::move(completion);

    const QFileInfo file(helper_);
    if (!file.isAbsolute() || !file.isFile() || !file.isExecutable()) {
        const auto fault = helperFault("is missing: " + logText(helper_.toStdString()));
        // Answered after the caller's own work, as a real run would be.
        QMetaObject::invokeMethod(
            this, [this, fault] { finish(fault); }, Qt::QueuedConnection);
        return;
    }
    process_ = std::make_unique<QProcess>();
    connect(process_.get(), &QProcess::readyReadStandardOutput, this,
            &ReleaseFeedHelperRequest::readAnswer);
    connect(process_.get(), &QProcess::readyReadStandardError, this,
            &ReleaseFeedHelperRequest::readLog);
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(helperFault("could not be started: " +
                               logText(process_->errorString().toStdString())));
    });
    connect(process_.get(), &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                handleExit(exitCode, status == QProcess::NormalExit);
            });
    timeoutTimer_ = clock_.once(timeout_, [this] {
        finish(TransportError{
            QNetworkReply::TimeoutError,
            QString("The release feed helper did not answer within %1 ms").arg(timeout_.count())});
    });
    process_->start(helper_, {});
    process_->closeWriteChannel();
}

void ReleaseFeedHelperRequest::readAnswer() {
    // Read in pieces, so that a runaway helper never makes a large buffer here.
    while (process_ && process_->bytesAvailable() > 0) {
        answer_ += process_->read(kMaxAnswerBytes + 1 - answer_.size());
        if (answer_.size() > kMaxAnswerBytes) {
            finish(helperFault("wrote more than " + std::to_string(kMaxAnswerBytes) + " bytes"));
            return;
        }
    }
}

void ReleaseFeedHelperRequest::readLog() {
    const QByteArray piece = process_->readAllStandardError();
    log_ += piece.left(kMaxLogBytes - log_.size());
}

void ReleaseFeedHelperRequest::handleExit(int exitCode, bool exitedNormally) {
    readAnswer();
    if (!process_)
        return; // finished while reading
    readLog();
    auto result = exitedNormally && exitCode == 0 ? decode(answer_) : std::nullopt;
    if (!result) {
        finish(helperFault(exitedNormally
                               ? "gave no answer (exit status " + std::to_string(exitCode) + ")"
                               : "ended without an answer"));
        return;
    }
    finish(std::move(*result));
}

void ReleaseFeedHelperRequest::finish(Result result) {
    timeoutTimer_.reset();
    if (process_) {
        // Its own signal may be on the stack: it goes once it has ended and control is
        // back in the loop.
        QProcess* process = process_.release();
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            process->kill();
        }
    }
    for (const QByteArray& line : log_.split('\n')) {
        if (!line.isEmpty())
            logLine(logText(line.toStdString(), kMaxLogErrorBytes));
    }
    log_.clear();
    if (auto completion = std::exchange(completion_, nullptr))
        completion(std::move(result));
}

QByteArray ReleaseFeedHelperRequest::encode(const Result& result) {
    if (const auto* body = std::get_if<QByteArray>(&result))
        return "body\n" + *body;
    if (const auto* failure = std::get_if<Failure>(&result)) {
        for (const auto& [value, name] : kFailureNames) {
            if (value == *failure)
                return QByteArray("refused ") + name + "\n";
        }
    }
    const auto& error = std::get<TransportError>(result);
    return "transport " + QByteArray::number(static_cast<int>(error.code)) + "\n" +
           error.description.toUtf8();
}

std::optional<ReleaseFeedFetch::Result> ReleaseFeedHelperRequest::decode(const QByteArray& answer) {
    const qsizetype end = answer.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    const QByteArray head = answer.left(end);
    const QByteArray rest = answer.mid(end + 1);
    if (head == "body")
        return rest;
    if (head.startsWith("refused ") && rest.isEmpty()) {
        for (const auto& [value, name] : kFailureNames) {
            if (head.mid(8) == name)
                return value;
        }
        return std::nullopt;
    }
    if (head.startsWith("transport ")) {
        bool isNumber = false;
        const int code = head.mid(10).toInt(&isNumber);
        if (!isNumber || code < 0)
            return std::nullopt;
        return TransportError{static_cast<QNetworkReply::NetworkError>(code),
                              QString::fromUtf8(rest)};
    }
    return std::nullopt;
}

} // namespace tavik
