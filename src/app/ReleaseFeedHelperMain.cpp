// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-release-feed: one fetch of the release feed for the running program's update
// check (ReleaseFeedHelperRequest). The result goes to standard output in the form
// ReleaseFeedHelperRequest::encode writes; log lines go to standard error, which the
// program relays into its own log. Takes no arguments: the address and the time-outs
// are the build's own.
#include "platform/Log.h"
#include "services/DirectReleaseFeedRequest.h"
#include "services/ReleaseFeedHelperRequest.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    tavik::setLogSink([](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    });
    tavik::routeQtMessagesToLog();

    tavik::DirectReleaseFeedRequest request;
    request.start([&app](const tavik::ReleaseFeedFetch::Result& result) {
        const QByteArray answer = tavik::ReleaseFeedHelperRequest::encode(result);
        const bool written = std::fwrite(answer.constData(), 1, answer.size(), stdout) ==
                                 std::size_t(answer.size()) &&
                             std::fflush(stdout) == 0;
        // Queued: the request may answer before the event loop runs.
        QMetaObject::invokeMethod(
            &app, [written] { QCoreApplication::exit(written ? 0 : 1); }, Qt::QueuedConnection);
    });
    return app.exec();
}
