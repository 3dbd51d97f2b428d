// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include "TestConfig.h"
#include "support/BesideEventLoop.h"
#include "support/LockFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <sstream>

namespace tavik {
namespace {

using Action = CommandLine::Action;
using testing::HasSubstr;

struct ParseCase {
    QStringList options;
    Action action;
    InstanceRequest request;
};

TEST(CommandLineTest, ParsesEachOptionAndRefusesTheRest) {
    const ParseCase cases[] = {
        {{}, Action::run, InstanceRequest::reopen},
        {{"--help"}, Action::help, InstanceRequest::reopen},
        {{"-h"}, Action::help, InstanceRequest::reopen},
        {{"--version"}, Action::version, InstanceRequest::reopen},
        {{"--toggle"}, Action::send, InstanceRequest::toggle},
        {{"--settings"}, Action::send, InstanceRequest::settings},
        {{"--quit"}, Action::send, InstanceRequest::quit},
        {{"--bogus"}, Action::usageError, InstanceRequest::reopen},
        {{"toggle"}, Action::usageError, InstanceRequest::reopen},
        {{"--toggle=1"}, Action::usageError, InstanceRequest::reopen},
        {{"--toggle", "--quit"}, Action::usageError, InstanceRequest::reopen},
        {{"--help", "extra"}, Action::usageError, InstanceRequest::reopen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const auto line = CommandLine::parse(QStringList{"tavik"} + c.options);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.error.isEmpty(), c.action != Action::usageError);
    }
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome execute(const QStringList& options, SingleInstance& instance) {
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        CommandLine::parse(QStringList{"tavik"} + options).execute(&instance, out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLineTest, RequestsReachTheRunningInstance) {
    QTemporaryDir dir;
    SingleInstance primary(dir.path(), "cli-1");
    ASSERT_TRUE(primary.tryBecomePrimary());
    std::vector<InstanceRequest> received;
    QObject::connect(&primary, &SingleInstance::requestReceived,
                     [&received](InstanceRequest request) { received.push_back(request); });

    for (const char* option : {"--toggle", "--settings", "--quit"}) {
        SCOPED_TRACE(option);
        // The sender waits for the reply, so it runs beside this thread's event loop.
        const Outcome outcome = test::besideEventLoop([&] {
            SingleInstance secondary(dir.path(), "cli-1");
            return execute({option}, secondary);
        });
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_THAT(received, testing::ElementsAre(InstanceRequest::toggle, InstanceRequest::settings,
                                               InstanceRequest::quit));
}

// What the running instance answered decides the exit status: taken is 0; refused for
// load is an exit status of its own, and says so, also when the refusal came and the
// connection closed before the line was sent; a connection closed without an answer is
// no running instance.
TEST(CommandLineTest, TheAnswerOfTheRunningInstanceDecidesTheExitStatus) {
    const struct {
        QByteArray answer;
        bool atConnection; // answered and closed at once, without reading the line
        int status;
        const char* err;
    } cases[] = {
        {"4242\n", false, 0, ""},
        {"busy\n", false, CommandLine::kBusyStatus,
         "tavik: Tavik is too busy and did not carry the command out; try again\n"},
        {"busy\n", true, CommandLine::kBusyStatus,
         "tavik: Tavik is too busy and did not carry the command out; try again\n"},
        {"", false, 1, "tavik: Tavik is not running\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString() + (c.atConnection ? " at connection" : ""));
        QTemporaryDir dir;
        // A stand-in for the running instance that gives one answer to every line.
        QLocalServer server;
        ASSERT_TRUE(server.listen(dir.filePath("cli-3.socket")));
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            QLocalSocket* socket = server.nextPendingConnection();
            const auto answer = [socket, &c] {
                socket->write(c.answer);
                socket->disconnectFromServer();
            };
            if (c.atConnection) {
                answer();
                return;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, answer] {
                if (socket->canReadLine())
                    answer();
            });
        });
        const Outcome outcome = test::besideEventLoop([&] {
            SingleInstance secondary(dir.path(), "cli-3");
            return execute({"--toggle"}, secondary);
        });
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST(CommandLineTest, RequestWithoutARunningInstanceFails) {
    QTemporaryDir dir;
    SingleInstance nobody(dir.path(), "cli-2");
    const auto outcome = execute({"--toggle"}, nobody);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tavik: Tavik is not running\n");
    // Without a private directory there is no instance to ask.
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(CommandLine::parse({"tavik", "--quit"}).execute(nullptr, out, err), 1);
    EXPECT_EQ(err.str(), "tavik: Tavik is not running\n");
}

// The program itself, without a display: every option but a start answers and exits.
struct ProgramCase {
    QStringList options;
    int status;
    const char* expectedOut;
    const char* expectedErr;
};

// Without a runtime directory, too, the answers leave nothing behind: no private
// directory in the temporary folder or the state home.
TEST(CommandLineTest, ProgramAnswersWithoutStartingOrCreatingAnything) {
    QTemporaryDir scratch;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", scratch.path());
    environment.insert("XDG_STATE_HOME", scratch.path() + "/state");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    const ProgramCase cases[] = {
        {{"--help"}, 0, "Usage: tavik [OPTION]", ""},
        {{"--version"}, 0, "tavik 1.", ""},
        {{"--bogus"}, 2, "", "tavik: unknown option --bogus"},
        {{"--quit", "--toggle"}, 2, "", "Usage: tavik [OPTION]"},
        {{"--toggle"}, 1, "", "tavik: Tavik is not running"},
        {{"--settings"}, 1, "", "tavik: Tavik is not running"},
        {{"--quit"}, 1, "", "tavik: Tavik is not running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QString(test::kBinDir) + "/tavik", c.options);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status);
        const std::string out = program.readAllStandardOutput().toStdString();
        const std::string err = program.readAllStandardError().toStdString();
        EXPECT_THAT(out, HasSubstr(c.expectedOut));
        EXPECT_THAT(err, HasSubstr(c.expectedErr));
        EXPECT_EQ(out.empty(), std::string(c.expectedOut).empty());
        EXPECT_THAT(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                    testing::IsEmpty());
    }
}

} // namespace
} // namespace tavik
