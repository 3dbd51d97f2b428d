// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavik {

// Diagnostics are single lines on standard output, with no levels and no log file.
// Safe to call from any thread except the audio callback, which must never log.
void logLine(std::string_view line);

// Redirects every line to `sink` instead of standard output while it is set; an empty
// function restores standard output. Used by tests and by tools that relay lines.
void setLogSink(std::function<void(std::string_view)> sink);

// Sends Qt's own messages (its warnings name paths and other outside text) through
// logLine, escaped as logText escapes outside text, instead of Qt's default output.
void routeQtMessagesToLog();

// Text from outside (a pack identifier, a file name, a device name) as a log line may
// show it: control characters are escaped (a line break shows as "\n", a tab as "\x09"),
// and so are bytes that are not UTF-8 ("\xff"), C1 controls and the Unicode line and
// paragraph separators ("\u2028"), so that the text cannot start lines of its own in any
// viewer. Anything past `maxBytes` bytes is cut and marked with "…" (error messages pass
// kMaxLogErrorBytes).
std::string logText(std::string_view text, std::size_t maxBytes = 200);

// The bound for error texts in log lines: longer than names, as they may quote a path and a
// reason, yet short enough that a hostile file cannot flood the log.
inline constexpr std::size_t kMaxLogErrorBytes = 1000;

// A number as diagnostics show it: the shortest text that reads back as the same value,
// with at least one fractional digit ("0.6", "1.0", "0.05"). A float reads back as the
// same float: 0.7f shows as "0.7".
std::string logNumber(double value);
std::string logNumber(float value);

} // namespace tavik
