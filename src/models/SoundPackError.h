// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace tavik {

// The pack subsystem's errors. what() is the user-facing description: a fixed prefix
// per case followed by the carried text.
class SoundPackError : public std::runtime_error {
public:
    enum class Kind {
        soundPackNotFound,
        configFileNotFound,
        audioFileNotFound,
        invalidJSON,
        invalidFormat
    };

    SoundPackError(Kind kind, std::string text);

    static SoundPackError soundPackNotFound(std::string text) {
        return {Kind::soundPackNotFound, std::move(text)};
    }
    static SoundPackError configFileNotFound(std::string text) {
        return {Kind::configFileNotFound, std::move(text)};
    }
    static SoundPackError audioFileNotFound(std::string text) {
        return {Kind::audioFileNotFound, std::move(text)};
    }
    static SoundPackError invalidJSON(std::string text) {
        return {Kind::invalidJSON, std::move(text)};
    }
    static SoundPackError invalidFormat(std::string text) {
        return {Kind::invalidFormat, std::move(text)};
    }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

private:
    Kind kind_;
    std::string text_;
};

} // namespace tavik
