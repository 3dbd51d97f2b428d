// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/KeyCombinationText.h"

#include <QKeySequence>
#include <QStringList>
#include <array>

namespace tavik {
namespace {

struct Name {
    std::string_view stored;
    const char* key;
};
// The modifier symbols of a stored hotkey, in the order the desktop shows them.
constexpr std::array<Name, 4> kModifiers{{
    {"⌃", "key_ctrl"},
    {"⌥", "key_alt"},
    {"⇧", "key_shift"},
    {"⌘", "key_super"},
}};
constexpr std::array<Name, 6> kKeys{{
    {"↩", "key_return"},
    {"⇥", "key_tab"},
    {"⌫", "key_backspace"},
    {"⎋", "key_escape"},
    {"⌦", "key_delete"},
    {"Space", "key_space"},
}};

const QChar kLeftToRightMark(0x200E);

QString joined(const QStringList& parts, bool rightToLeft) {
    const QString combination = parts.join('+');
    return rightToLeft ? kLeftToRightMark + combination + kLeftToRightMark : combination;
}

} // namespace

QString KeyCombinationText::forHotkey(std::string_view stored, const Text& text, bool rightToLeft) {
    std::array<bool, kModifiers.size()> present{};
    // The stored prefix has a fixed order; reading any order here costs nothing.
    for (bool found = true; found;) {
        found = false;
        for (std::size_t i = 0; i < kModifiers.size(); ++i) {
            if (stored.starts_with(kModifiers[i].stored)) {
                present[i] = true;
                stored.remove_prefix(kModifiers[i].stored.size());
                found = true;
            }
        }
    }
    if (stored.empty())
        return {};
    QStringList parts;
    for (std::size_t i = 0; i < kModifiers.size(); ++i)
        if (present[i])
            parts.push_back(text(kModifiers[i].key));
    QString key = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
    for (const Name& name : kKeys)
        if (stored == name.stored)
            key = text(name.key);
    parts.push_back(key);
    return joined(parts, rightToLeft);
}

QString KeyCombinationText::forShortcut(QKeyCombination keys, const Text& text, bool rightToLeft) {
    QStringList parts;
    if (keys.keyboardModifiers() & Qt::ControlModifier)
        parts.push_back(text("key_ctrl"));
    if (keys.keyboardModifiers() & Qt::AltModifier)
        parts.push_back(text("key_alt"));
    if (keys.keyboardModifiers() & Qt::ShiftModifier)
        parts.push_back(text("key_shift"));
    if (keys.keyboardModifiers() & Qt::MetaModifier)
        parts.push_back(text("key_super"));
    parts.push_back(QKeySequence(keys.key()).toString(QKeySequence::PortableText));
    return joined(parts, rightToLeft);
}

} // namespace tavik
