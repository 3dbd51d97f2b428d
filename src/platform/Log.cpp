// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"

#include <QString>
#include <QtGlobal>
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

// The byte count of the well-formed UTF-8 sequence that begins `text`, or 0 when its
// first byte begins none (a stray continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF, or a sequence cut short).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
    }
    return length;
}

char32_t codePointOf(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1)
        return lead;
    char32_t point = lead & (0xff >> (sequence.size() + 1));
    for (const char c : sequence.substr(1))
        point = (point << 6) | (static_cast<unsigned char>(c) & 0x3f);
    return point;
}

// C1 controls (U+0085 among them) and the Unicode line and paragraph separators: viewers
// that split lines on them would show the rest as a line of its own.
bool breaksLines(char32_t point) {
    return (point >= 0x80 && point <= 0x9f) || point == 0x2028 || point == 0x2029;
}

void appendEscaped(std::string& shown, const char* format, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    shown += escaped;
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
    std::string shown;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = utf8SequenceLength(text.substr(at));
        // Never cut inside a character.
        if (at + std::max<std::size_t>(length, 1) > maxBytes)
            break;
        if (length == 0) {
            appendEscaped(shown, "\\x%02x", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        const char32_t point = codePointOf(text.substr(at, length));
        if (point == U'\n')
            shown += "\\n";
        else if (point < 0x20 || point == 0x7f)
            appendEscaped(shown, "\\x%02x", static_cast<unsigned>(point));
        else if (breaksLines(point))
            appendEscaped(shown, "\\u%04x", static_cast<unsigned>(point));
        else
            shown.append(text.substr(at, length));
        at += length;
    }
    if (at < text.size())
        shown += "…";
    return shown;
}

std::string logNumber(double value) {
    return shortestNumberText(value);
}

std::string logNumber(float value) {
    return shortestNumberText(value);
}

void routeQtMessagesToLog() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        const char* kind = type == QtWarningMsg                          ? "⚠️ "
                           : type == QtCriticalMsg || type == QtFatalMsg ? "❌ "
                                                                         : "";
        logLine(kind + logText(message.toStdString(), kMaxLogErrorBytes));
    });
}

void setLogSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(logMutex());
    logSink() = std::move(sink);
}

} // namespace tavik
