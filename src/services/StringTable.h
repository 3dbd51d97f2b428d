// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

namespace tavik {

// The user-visible texts of one language: the file "strings.json" in the language's
// folder under the resource directory's "locale", a flat JSON object of key -> text.
class StringTable {
public:
    // The table that has no entries: every lookup shows its key.
    StringTable() = default;

    // Opens the table in `folder` (named by its language code). None, silently, when the
    // folder does not exist; none, with a log line, when its file cannot be used.
    static std::optional<StringTable> open(const std::filesystem::path& folder);

    // The folder name ("de"); empty for the table without entries.
    const std::string& code() const { return code_; }

    // The text for `key`, or the key itself when the table has no text for it.
    QString text(const QString& key) const { return texts_.value(key, key); }

private:
    std::string code_;
    QHash<QString, QString> texts_;
};

} // namespace tavik
