// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SingleInstance.h"

#include <QString>
#include <QStringList>
#include <iosfwd>

namespace tavik {

// The options of the tavik program. Without options it starts; --help and --version
// answer at once; --toggle, --settings and --quit go to the running instance.
struct CommandLine {
    enum class Action { run, help, version, send, usageError };

    Action action = Action::run;
    // What to send when `action` is send.
    InstanceRequest request = InstanceRequest::reopen;
    // Why the arguments were refused when `action` is usageError.
    QString error;

    // `arguments` holds the program name first, as argv does.
    static CommandLine parse(const QStringList& arguments);
    static QString usage();
    static QString versionText();

    // The exit status of a command the running instance refused for load.
    static constexpr int kBusyStatus = 3;

    // Carries out every action but run and returns the exit status: 0 the running
    // instance took the command, 1 no running instance answered (none can when `instance`
    // is null), 2 a usage error, kBusyStatus refused for load (not carried out). Writes
    // answers to `out`, problems to `err`.
    int execute(SingleInstance* instance, std::ostream& out, std::ostream& err) const;
};

} // namespace tavik
