// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyFile.h"

#include <fstream>
#include <sstream>

namespace tavik {
namespace {
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{256} * 1024;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}
} // namespace

std::unordered_map<std::string, std::string> readKeyFileGroup(const std::filesystem::path& path,
                                                              std::string_view group) {
    std::unordered_map<std::string, std::string> values;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxFileSize)
        return values;
    std::ifstream file(path, std::ios::binary);
    std::string contents(size, '\0');
    if (!file.read(contents.data(), static_cast<std::streamsize>(size)))
        return values;

    std::istringstream lines(contents);
    bool inGroup = false;
    for (std::string raw; std::getline(lines, raw);) {
        const auto line = trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line.size() == group.size() + 2 && line.back() == ']' &&
                      line.substr(1, group.size()) == group;
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos)
            continue;
        values.emplace(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
    return values;
}

} // namespace tavik
