// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/LaunchAtLoginManager.h"

#include "BuildConfig.h"
#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/Log.h"
#include "platform/XdgDirectories.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <map>

namespace tavik {
namespace {
std::filesystem::path runningExecutable() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // A binary replaced by an upgrade while running is reported with this suffix; the
    // new one sits at the same path.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

// The Exec value that runs `program` with no arguments. The program is quoted, with the
// characters that are special inside quotes escaped; then, because Exec is a string
// value, every backslash is escaped once more, and a literal "%" is written "%%".
QString execValue(const std::filesystem::path& program) {
    QString quoted = "\"";
    for (const QChar c : QString::fromStdString(program.string())) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    QString value;
    for (const QChar c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// The TryExec value naming `program`: a plain string value, in which a backslash and the
// control characters are escaped. The session skips the entry once that file is gone, so a
// removed Tavik is not tried at every login.
QString tryExecValue(const std::filesystem::path& program) {
    QString value;
    for (const QChar c : QString::fromStdString(program.string())) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

// The keys of the [Desktop Entry] group with their raw values.
std::map<QString, QString> mainGroupValues(const QString& contents) {
    std::map<QString, QString> values;
    bool inMainGroup = false;
    for (const QString& rawLine : contents.split('\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.indexOf('=');
        if (inMainGroup && equals >= 0)
            values.insert_or_assign(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

bool isSwitchedOff(const std::map<QString, QString>& values) {
    const auto value = [&](const char* key) {
        const auto it = values.find(key);
        return it == values.end() ? QString() : it->second;
    };
    return value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false";
}

// An autostart entry is a few hundred bytes.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} * 1024;
} // namespace

LaunchAtLoginManager& LaunchAtLoginManager::shared() {
    static LaunchAtLoginManager manager(defaultEntryPath().value_or(std::filesystem::path()),
                                        runningExecutable());
    return manager;
}

std::optional<std::filesystem::path> LaunchAtLoginManager::defaultEntryPath() {
    const auto configHome = XdgDirectories::configHome();
    if (!configHome)
        return std::nullopt;
    return *configHome / "autostart" / (std::string(build::kAppId) + ".desktop");
}

LaunchAtLoginManager::LaunchAtLoginManager(std::filesystem::path entry,
                                           std::filesystem::path executable)
    : entry_(std::move(entry)), executable_(std::move(executable)) {}

LaunchAtLoginManager::DirectStatus LaunchAtLoginManager::applyDirectPreference(bool enable) {
    if (entry_.empty()) {
        logLine("⚠️ No folder for the autostart entry: starting at login cannot be changed");
        return DirectStatus::failed;
    }
    const EntryState state = entryState();
    if (enable) {
        if (state == EntryState::switchedOff)
            return DirectStatus::needsApproval;
        if (state != EntryState::active && !writeEntry())
            return DirectStatus::failed;
    } else if (state != EntryState::absent && !removeEntry()) {
        return DirectStatus::failed;
    }
    return directStatus();
}

LaunchAtLoginManager::DirectStatus LaunchAtLoginManager::directStatus() const {
    return statusFor(entryState());
}

LaunchAtLoginManager::EntryState LaunchAtLoginManager::entryState() const {
    if (entry_.empty())
        return EntryState::unreadable;
    BoundedFile::Failure failure;
    const auto contents = BoundedFile::read(entry_, kMaxEntryBytes, failure);
    if (!contents)
        return failure.problem == BoundedFile::Problem::missing ? EntryState::absent
                                                                : EntryState::unreadable;
    const auto values = mainGroupValues(QString::fromStdString(*contents));
    if (isSwitchedOff(values))
        return EntryState::switchedOff;
    // An entry left by another copy of the program, or edited to run something else,
    // does not start this one.
    const auto exec = values.find("Exec");
    return exec != values.end() && exec->second == execValue(executable_) ? EntryState::active
                                                                          : EntryState::foreign;
}

bool LaunchAtLoginManager::writeEntry() const {
    const QByteArray contents = QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Tavik\n"
                                               "TryExec=%1\n"
                                               "Exec=%2\n"
                                               "Terminal=false\n"
                                               "X-GNOME-Autostart-enabled=true\n")
                                    .arg(tryExecValue(executable_), execValue(executable_))
                                    .toUtf8();
    return AtomicFile::write(entry_, contents.toStdString());
}

bool LaunchAtLoginManager::removeEntry() const {
    // Removes a file only: a directory in the entry's place is an error, not an entry.
    return QFile::remove(QString::fromStdString(entry_.string()));
}

LaunchAtLoginManager::DirectStatus LaunchAtLoginManager::statusFor(EntryState state) {
    switch (state) {
    case EntryState::absent:
    case EntryState::foreign:
        return DirectStatus::disabled;
    case EntryState::active:
        return DirectStatus::enabled;
    case EntryState::switchedOff:
        return DirectStatus::needsApproval;
    case EntryState::unreadable:
        return DirectStatus::failed;
    }
    return DirectStatus::failed;
}

std::string_view rawValue(LaunchAtLoginManager::DirectStatus status) {
    switch (status) {
    case LaunchAtLoginManager::DirectStatus::enabled:
        return "enabled";
    case LaunchAtLoginManager::DirectStatus::disabled:
        return "disabled";
    case LaunchAtLoginManager::DirectStatus::needsApproval:
        return "needsApproval";
    case LaunchAtLoginManager::DirectStatus::failed:
        return "failed";
    }
    return {};
}

} // namespace tavik
