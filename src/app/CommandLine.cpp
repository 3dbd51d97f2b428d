// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include "BuildConfig.h"

#include <ostream>

namespace tavik {
namespace {

struct Option {
    const char* name;
    CommandLine::Action action;
    InstanceRequest request;
};
constexpr Option kOptions[] = {
    {"--help", CommandLine::Action::help, InstanceRequest::reopen},
    {"-h", CommandLine::Action::help, InstanceRequest::reopen},
    {"--version", CommandLine::Action::version, InstanceRequest::reopen},
    {"--toggle", CommandLine::Action::send, InstanceRequest::toggle},
    {"--settings", CommandLine::Action::send, InstanceRequest::settings},
    {"--quit", CommandLine::Action::send, InstanceRequest::quit},
};

CommandLine refused(const QString& error) {
    CommandLine line;
    line.action = CommandLine::Action::usageError;
    line.error = error;
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    if (arguments.size() > 2)
        return refused("only one option at a time");
    CommandLine line;
    if (arguments.size() < 2)
        return line;
    for (const Option& option : kOptions) {
        if (arguments[1] == QLatin1String(option.name)) {
            line.action = option.action;
            line.request = option.request;
            return line;
        }
    }
    return refused("unknown option " + arguments[1]);
}

QString CommandLine::usage() {
    return "Usage: tavik [OPTION]\n"
           "Plays the sound of a mechanical keyboard for every key you press.\n"
           "Without an option, starts Tavik in the system tray (or, when it already runs,\n"
           "opens the running one).\n"
           "\n"
           "  --toggle     switch the running Tavik's sound on or off\n"
           "  --settings   open the running Tavik's settings\n"
           "  --quit       quit the running Tavik\n"
           "  -h, --help   show this help and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Exit status: 0 the running Tavik took the command, 1 no running Tavik answered,\n"
           "2 a usage error, 3 the running Tavik was too busy to answer in time and did not\n"
           "carry the command out (try again).\n";
}

QString CommandLine::versionText() {
    return QString("tavik %1 (build %2)\n").arg(build::kVersion, build::kBuildNumber);
}

int CommandLine::execute(SingleInstance* instance, std::ostream& out, std::ostream& err) const {
    switch (action) {
    case Action::help:
        out << usage().toStdString();
        return 0;
    case Action::version:
        out << versionText().toStdString();
        return 0;
    case Action::usageError:
        err << "tavik: " << error.toStdString() << "\n" << usage().toStdString();
        return 2;
    case Action::send: {
        const InstanceReply reply = instance ? instance->sendRequest(request) : InstanceReply{};
        switch (reply.status) {
        case InstanceReply::Status::accepted:
            return 0;
        case InstanceReply::Status::refusedForLoad:
            err << "tavik: Tavik is too busy and did not carry the command out; try again\n";
            return kBusyStatus;
        case InstanceReply::Status::silent:
            err << "tavik: Tavik holds its lock but did not answer\n";
            return 1;
        case InstanceReply::Status::unanswered:
            break;
        }
        err << "tavik: Tavik is not running\n";
        return 1;
    }
    case Action::run:
        break;
    }
    return 0;
}

} // namespace tavik
