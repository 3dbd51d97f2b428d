// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>

namespace tavik {
namespace {
std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void(std::string_view)>& logSink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}
template <typename Number> std::string shortestNumberText(Number value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}
} // namespace

void logLine(std::string_view line) {
    std::lock_guard lock(logMutex());
    if (auto& sink = logSink()) {
        sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string logText(std::string_view text, std::size_t maxBytes) {
    std::size_t end = std::min(text.size(), maxBytes);
    // Never cut inside a UTF-8 sequence: back up over continuation bytes.
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    std::string shown;
    for (const char character : text.substr(0, end)) {
        const auto c = static_cast<unsigned char>(character);
        if (c == '\n') {
            shown += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += character;
        }
    }
    if (end < text.size())
        shown += "…";
    return shown;
}

std::string logNumber(double value) {
    return shortestNumberText(value);
}

std::string logNumber(float value) {
    return shortestNumberText(value);
}

void setLogSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(logMutex());
    logSink() = std::move(sink);
}

} // namespace tavik
