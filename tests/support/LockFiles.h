// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <chrono>

namespace tavik::test {

// Writes at `path` the lock file a QLockFile of this process would write, last changed
// `age` ago, without holding it: what a lock left by a crashed program looks like once
// its process id was reused by a live process of the same name.
bool writeLockOfLiveProcess(const QString& path, std::chrono::seconds age);

} // namespace tavik::test
