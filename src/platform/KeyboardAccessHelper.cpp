// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyboardAccessHelper.h"

#include "BuildConfig.h"
#include "platform/Log.h"
#include "platform/ResourceLocator.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <system_error>

namespace tavik {
namespace {

// pkexec's own exit statuses: the user dismissed the authentication dialog, or no
// authorization could be had (refused, no agent, no polkit daemon).
constexpr int kDismissed = 126;
constexpr int kNotAuthorized = 127;
// What pkexec and the helper print is a few short lines; more is cut.
constexpr qint64 kMaxOutputBytes = 4096;

bool isExecutableFile(const QString& path) {
    const QFileInfo file(path);
    return !path.isEmpty() && file.isAbsolute() && file.isFile() && file.isExecutable();
}

} // namespace

const char* argumentFor(KeyboardAccessHelper::Change change) {
    return change == KeyboardAccessHelper::Change::allow ? "allow" : "remove";
}

KeyboardAccessHelper::KeyboardAccessHelper(Paths paths, QObject* parent)
    : QObject(parent), paths_(std::move(paths)) {}

KeyboardAccessHelper::~KeyboardAccessHelper() {
    if (process_) {
        process_->disconnect(this);
        // pkexec may wait on a password dialog: it is left to finish on its own.
        process_.release()->setParent(nullptr);
    }
}

KeyboardAccessHelper::Paths KeyboardAccessHelper::systemPaths() {
    // Only the system's own pkexec: never one found first in a directory the user put
    // on PATH.
    const QString pkexec =
        QStandardPaths::findExecutable("pkexec", {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
    const auto helper = ResourceLocator::helperProgram(build::kKeyboardAccessHelper);
    return {pkexec, QString::fromStdString(helper.string()),
            "/etc/udev/rules.d/70-tavik-input.rules"};
}

bool KeyboardAccessHelper::run(Change change, std::function<void(Outcome)> finished) {
    if (finished_)
        return false;
    finished_ = finished ? std::move(finished) : [](Outcome) {};
    if (!isExecutableFile(paths_.pkexec) || !isExecutableFile(paths_.helper)) {
        logLine("⚠️ Keyboard access cannot be changed here: " +
                std::string(paths_.pkexec.isEmpty() ? "pkexec is not installed"
                                                    : "the keyboard access helper is missing") +
                " (" +
                logText((paths_.pkexec.isEmpty() ? paths_.helper : paths_.pkexec).toStdString()) +
                ")");
        // Answered after the caller's own work, as a real run would be.
        QMetaObject::invokeMethod(
            this, [this] { finish(Outcome::unavailable); }, Qt::QueuedConnection);
        return true;
    }
    logLine(std::string("🔓 Running the keyboard access helper through pkexec: ") +
            argumentFor(change));
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(Outcome::unavailable);
    });
    connect(process_.get(), &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                const QByteArray output = process_->read(kMaxOutputBytes).trimmed();
                if (!output.isEmpty())
                    logLine("   " + logText(output.toStdString(), kMaxLogErrorBytes));
                const bool exited = status == QProcess::NormalExit;
                if (exited && exitCode == 0)
                    finish(Outcome::done);
                else if (exited && (exitCode == kDismissed || exitCode == kNotAuthorized))
                    finish(Outcome::refused);
                else
                    finish(Outcome::failed);
            });
    process_->start(paths_.pkexec, {paths_.helper, argumentFor(change)});
    process_->closeWriteChannel();
    return true;
}

bool KeyboardAccessHelper::isRuleInstalled() const {
    std::error_code error;
    return std::filesystem::is_regular_file(paths_.installedRule, error);
}

void KeyboardAccessHelper::finish(Outcome outcome) {
    if (!finished_)
        return;
    // The process object may be the sender of the signal being handled.
    if (process_)
        process_.release()->deleteLater();
    auto finished = std::move(finished_);
    finished_ = nullptr;
    if (finished)
        finished(outcome);
}

} // namespace tavik
