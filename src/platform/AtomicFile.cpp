// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include <QDir>
#include <QSaveFile>

namespace tavik {

bool AtomicFile::write(const std::filesystem::path& path, std::string_view contents,
                       QString* error) {
    const QString name = QString::fromStdString(path.string());
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString parent = QString::fromStdString(path.parent_path().string());
    if (!QDir().mkpath(parent))
        return fail("cannot create the directory " + parent);
    QSaveFile file(name);
    // Unbuffered, so that a short write (a full disk) shows in write()'s result: a
    // buffered QSaveFile flushes at commit() and would then install a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    const auto size = static_cast<qint64>(contents.size());
    if (file.write(contents.data(), size) != size) {
        const QString reason =
            file.error() != QFileDevice::NoError
                ? file.errorString()
                : QStringLiteral("not all of it could be written (is the disk full?)");
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace tavik
