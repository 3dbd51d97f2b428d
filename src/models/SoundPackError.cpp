// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/SoundPackError.h"

namespace tavik {
namespace {
// Builds the what() text from the case's fixed prefix and the carried text. For example,
// configFileNotFound with "pack.json" gives "Config file not found: pack.json".
std::string describe(SoundPackError::Kind kind, const std::string& text) {
    switch (kind) {
    case SoundPackError::Kind::soundPackNotFound:
        return "Sound pack not found: " + text;
    case SoundPackError::Kind::configFileNotFound:
        return "Config file not found: " + text;
    case SoundPackError::Kind::audioFileNotFound:
        return "Audio file not found: " + text;
    case SoundPackError::Kind::invalidJSON:
        return "Invalid JSON: " + text;
    case SoundPackError::Kind::invalidFormat:
        return "Invalid format: " + text;
    }
    // Only a value outside the listed cases gets here, and it gets the bare text with no prefix.
    return text;
}
} // namespace

// describe reads `text` before it is moved into text_, so the base message is built from the full
// string.
SoundPackError::SoundPackError(Kind kind, std::string text)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text)) {}

} // namespace tavik
