// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Clock.h"
#include "services/DirectReleaseFeed.h"
#include "services/DirectReleaseFeedRequest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QProcess;

namespace tavik {

// One fetch of the release feed, made by the release feed helper (tavik-release-feed):
// a short-lived process that runs a DirectReleaseFeedRequest and writes its result to
// its standard output, its log lines to its standard error. The TLS library that the
// request loads stays out of this process, which runs all day: its pages are several
// megabytes of resident memory, for a request every ten minutes.
//
// What the helper writes is bounded: an answer longer than kMaxAnswerBytes ends it, and
// of its log only the first kMaxLogBytes are relayed, each line through logLine.
//
// Main thread: the process's signals, the time-out (on the clock) and the completion
// arrive there. Destroying a running request ends the helper without calling the
// completion.
class ReleaseFeedHelperRequest final : public QObject, public ReleaseFeedFetch {
    Q_OBJECT
public:
    // The helper's own transfer time-out and a margin: past it, the helper is ended.
    static constexpr std::chrono::milliseconds kTimeout{30000};
    static constexpr qint64 kMaxAnswerBytes = DirectReleaseFeed::kMaxDocumentBytes + 1024;
    static constexpr qint64 kMaxLogBytes = 8192;

    // The helper installed beside the running program.
    static QString installedHelper();

    explicit ReleaseFeedHelperRequest(QString helper = installedHelper(),
                                      Clock& clock = Clock::system(),
                                      std::chrono::milliseconds timeout = kTimeout);
    ~ReleaseFeedHelperRequest() override;

    // Does nothing while a fetch runs or after one has finished.
    void start(Completion completion) override;

    // The result as the helper writes it, and read back; nothing when the answer is
    // not one that encode() writes.
    static QByteArray encode(const Result& result);
    static std::optional<Result> decode(const QByteArray& answer);

private:
    void readAnswer();
    void readLog();
    void handleExit(int exitCode, bool exitedNormally);
    // Ends the helper if it still runs, relays its log and calls the completion.
    void finish(Result result);

    QString helper_;
    Clock& clock_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<QProcess> process_;
    QByteArray answer_;
    QByteArray log_;
    Completion completion_;
    std::unique_ptr<Clock::Timer> timeoutTimer_;
    bool started_ = false;
};

} // namespace tavik
