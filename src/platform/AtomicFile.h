// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <filesystem>
#include <string_view>

namespace tavik {

// Replaces a file's contents all at once: the new contents go to a temporary file in the
// same directory, are flushed to disk, and only then take the file's place. A crash, a
// full disk or any write error leaves the old file as it was.
class AtomicFile {
public:
    // Creates missing parent directories. On failure returns false and, when `error` is
    // given, sets it to the reason.
    static bool write(const std::filesystem::path& path, std::string_view contents,
                      QString* error = nullptr);
};

} // namespace tavik
