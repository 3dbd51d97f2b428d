// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtDesktopShell.h"

#include "platform/TerminationSignals.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik {
namespace {

const DesktopShell::Alert kWelcome{
    DesktopShell::Alert::Style::informational, "Welcome", "Text", {"Open Settings", "Later"}};

// Runs `action` on the dialog once it is up, from the dialog's own event loop.
void onDialog(std::function<void(QWidget&)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            action(*dialog);
        }
    });
    poll->start(10);
}

TEST(QtDesktopShellTest, EscapeAndTheCloseButtonChooseTheLastButton) {
    QtDesktopShell shell;
    onDialog([](QWidget& dialog) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
    });
    EXPECT_EQ(shell.runAlert(kWelcome), 1);
    onDialog([](QWidget& dialog) { dialog.close(); });
    EXPECT_EQ(shell.runAlert(kWelcome), 1);
}

TEST(QtDesktopShellTest, ATerminationSignalEndsTheProgramWhileADialogIsOpen) {
    // In a child process: ending the event loops cannot be undone in this one.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        TerminationSignals termination(&TerminationSignals::exitApplication);
        QtDesktopShell shell;
        onDialog([](QWidget&) { ::raise(SIGTERM); });
        const int choice = shell.runAlert(kWelcome);
        ::_exit(choice == -1 ? 0 : 10 + choice);
    }
    int status = 0;
    pid_t done = 0;
    const auto exited = [&] {
        if (done == 0)
            done = ::waitpid(child, &status, WNOHANG);
        return done != 0;
    };
    if (!test::waitUntil(exited, std::chrono::seconds(30))) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the dialog kept the program running after SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tavik
