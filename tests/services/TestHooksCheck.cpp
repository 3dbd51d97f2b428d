// SPDX-License-Identifier: GPL-3.0-or-later
// The release feed request, compiled either as this build has it or with the test hooks
// off (a TestHooks.h that says 0, as in a build without them). It is handed a trust
// store through the test environment; only a build with the hooks may take it. Exits 0
// when the request does what its build says, 1 otherwise.
#include "TestHooks.h"
#include "platform/Log.h"
#include "services/DirectReleaseFeedRequest.h"

#include <QCoreApplication>
#include <QFile>
#include <iostream>
#include <string>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    qputenv("TAVIK_TEST_CA_CERTIFICATES",
            QFile::encodeName(QCoreApplication::applicationFilePath()));
    bool honoured = false;
    tavik::setLogSink([&honoured](std::string_view line) {
        honoured = honoured || line.find("Test build") != std::string_view::npos;
    });
    { const tavik::DirectReleaseFeedRequest request; }
    tavik::setLogSink(nullptr);
    std::cout << "test hooks " << (tavik::build::kTestHooks ? "on" : "off")
              << ": the test trust store was " << (honoured ? "taken" : "ignored") << "\n";
    return honoured == tavik::build::kTestHooks ? 0 : 1;
}
