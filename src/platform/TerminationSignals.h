// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tavik {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so a termination
// requested by the system runs the same orderly shutdown as any other.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // The application's answer to a signal: ends every event loop of the main thread,
    // a modal dialog's included. QCoreApplication::quit() would not do: a window that
    // refuses to close (a dialog) cancels it, and a logout would wait for SIGKILL.
    static void exitApplication();

private:
    static void handleSignal(int signal);

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavik
