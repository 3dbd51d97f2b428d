// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/LaunchAtLoginManager.h"

#include "BuildConfig.h"
#include "platform/AtomicFile.h"
#include "platform/XdgDirectories.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <system_error>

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

// True when the [Desktop Entry] group switches the entry off.
bool isSwitchedOff(const QString& contents) {
    bool inMainGroup = false;
    for (const QString& rawLine : contents.split('\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}
} // namespace

LaunchAtLoginManager& LaunchAtLoginManager::shared() {
    static LaunchAtLoginManager manager(defaultEntryPath(), runningExecutable());
    return manager;
}

std::filesystem::path LaunchAtLoginManager::defaultEntryPath() {
    return XdgDirectories::configHome() / "autostart" / (std::string(build::kAppId) + ".desktop");
}

LaunchAtLoginManager::LaunchAtLoginManager(std::filesystem::path entry,
                                           std::filesystem::path executable)
    : entry_(std::move(entry)), executable_(std::move(executable)) {}

LaunchAtLoginManager::DirectStatus LaunchAtLoginManager::applyDirectPreference(bool enable) {
    const EntryState state = entryState();
    if (enable) {
        if (state == EntryState::switchedOff)
            return DirectStatus::needsApproval;
        if (entryState() != EntryState::active && !writeEntry())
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
    std::error_code error;
    const auto status = std::filesystem::status(entry_, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return EntryState::absent;
    if (error || status.type() != std::filesystem::file_type::regular)
        return EntryState::unreadable;
    QFile file(QString::fromStdString(entry_.string()));
    if (!file.open(QIODevice::ReadOnly))
        return EntryState::unreadable;
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return EntryState::unreadable;
    return isSwitchedOff(QString::fromUtf8(contents)) ? EntryState::switchedOff
                                                      : EntryState::active;
}

bool LaunchAtLoginManager::writeEntry() const {
    const QByteArray contents = QStringLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Tavik\n"
                                               "Exec=%1\n"
                                               "Terminal=false\n"
                                               "X-GNOME-Autostart-enabled=true\n")
                                    .arg(execValue(executable_))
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
