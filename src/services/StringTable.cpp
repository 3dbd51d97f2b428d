// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/StringTable.h"

#include "platform/Log.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tavik {

std::optional<StringTable> StringTable::open(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return std::nullopt;
    const auto file = folder / "strings.json";
    std::ifstream stream(file, std::ios::binary);
    const auto document = nlohmann::json::parse(stream, nullptr, false);
    if (!stream.is_open() || document.is_discarded() || !document.is_object()) {
        logLine("⚠️ String table " + logText(file.string()) +
                " is missing or not a JSON object");
        return std::nullopt;
    }
    StringTable table;
    table.code_ = folder.filename().string();
    int skipped = 0;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string()) {
            ++skipped;
            continue;
        }
        table.texts_.insert(QString::fromStdString(key),
                            QString::fromStdString(value.get<std::string>()));
    }
    if (skipped > 0)
        logLine("⚠️ String table " + logText(file.string()) + ": skipped " +
                std::to_string(skipped) + " entries that are not text");
    return table;
}

} // namespace tavik
