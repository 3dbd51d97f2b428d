// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeyCombination>
#include <QString>
#include <functional>
#include <string_view>

namespace tavik {

// Key combinations as Linux desktops show them: "Ctrl+Alt+K", "Shift+Super+T", with the
// names the interface language's table gives ("Strg" in German), modifiers in the order
// Ctrl, Alt, Shift, Super. In a right-to-left language the combination still reads left
// to right, as the desktop shows it, held together by left-to-right marks.
class KeyCombinationText {
public:
    // The interface text for a string-table key ("key_ctrl").
    using Text = std::function<QString(const char*)>;

    // A stored hotkey ("⇧⌘T") as shown; empty for a text that is not a hotkey.
    static QString forHotkey(std::string_view stored, const Text& text, bool rightToLeft);
    // A menu shortcut of Ctrl and one key ("Ctrl+Q", "Strg+,").
    static QString forShortcut(QKeyCombination keys, const Text& text, bool rightToLeft);
};

} // namespace tavik
