// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>

class QProcess;

namespace tavik {

// Switches the computer's keyboard access in one step: runs the helper the package
// installs (tavik-keyboard-access) as root through pkexec, which asks for an
// administrator's password through the desktop's polkit agent. The helper installs or
// removes the udev rule Tavik ships and has udev apply it at once.
//
// Main thread only. A run is asynchronous: the password dialog may stay up for minutes.
class KeyboardAccessHelper : public QObject {
    Q_OBJECT
public:
    enum class Change { allow, remove };
    enum class Outcome {
        done,        // the helper made the change
        refused,     // pkexec got no authorization: dismissed, wrong password, no polkit
        unavailable, // no pkexec or no helper on this system; nothing was run
        failed,      // the helper ran and changed nothing (it says why on its output)
    };
    struct Paths {
        QString pkexec;                      // the program; empty when none is installed
        QString helper;                      // absolute path of tavik-keyboard-access
        std::filesystem::path installedRule; // the rule the helper puts in place
    };

    explicit KeyboardAccessHelper(Paths paths, QObject* parent = nullptr);
    ~KeyboardAccessHelper() override;

    // pkexec from the standard system directories, the helper beside the running
    // program (<bin>/../libexec/tavik/), the rule in /etc/udev/rules.d/.
    static Paths systemPaths();

    // Starts `change` and calls `finished` once with the outcome, on the main thread.
    // Returns false, and calls nothing, while another run is in progress.
    bool run(Change change, std::function<void(Outcome)> finished);
    bool isRunning() const { return finished_ != nullptr; }

    // Whether the rule is in place, so that the access can be removed again.
    bool isRuleInstalled() const;

private:
    void finish(Outcome outcome);

    Paths paths_;
    std::unique_ptr<QProcess> process_;
    // Set while a run is in progress.
    std::function<void(Outcome)> finished_;
};

// "allow" or "remove": the helper's one argument.
const char* argumentFor(KeyboardAccessHelper::Change change);

} // namespace tavik
