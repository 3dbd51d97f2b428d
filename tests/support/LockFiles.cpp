// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LockFiles.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>

namespace tavik::test {

bool writeLockOfLiveProcess(const QString& path, std::chrono::seconds age) {
    QByteArray contents;
    {
        QLockFile lock(path);
        if (!lock.tryLock(0))
            return false;
        QFile written(path);
        if (!written.open(QIODevice::ReadOnly))
            return false;
        contents = written.readAll();
    } // unlocked and removed
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() &&
           file.flush() &&
           file.setFileTime(QDateTime::currentDateTime().addSecs(-age.count()),
                            QFileDevice::FileModificationTime);
}

} // namespace tavik::test
