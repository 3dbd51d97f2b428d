// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/KeyCombinationText.h"

#include "services/AppSettings.h"
#include "services/LanguageManager.h"
#include "support/FakeApplication.h"

#include <QTextLayout>
#include <gmock/gmock.h>

namespace tavik {
namespace {

const QString kMark(QChar(0x200E));

class KeyCombinationTextTest : public testing::Test {
protected:
    KeyCombinationText::Text in(AppLanguage language) {
        app.settings().setAppLanguage(language);
        return [this](const char* key) { return app.language().localizedString(key); };
    }

    test::FakeApplication app;
};

TEST_F(KeyCombinationTextTest, StoredHotkeysReadAsOnLinuxDesktopsInEachLanguage) {
    struct Case {
        const char* stored;
        AppLanguage language;
        QString shown;
    };
    const Case cases[] = {
        {"⌃⌥K", AppLanguage::english, "Ctrl+Alt+K"},
        {"⇧⌘T", AppLanguage::english, "Shift+Super+T"},
        {"⌃⌥⇧⌘F1", AppLanguage::english, "Ctrl+Alt+Shift+Super+F1"},
        {"⌘Space", AppLanguage::english, "Super+Space"},
        {"⌃⎋", AppLanguage::english, "Ctrl+Esc"},
        {"⌥⌫", AppLanguage::english, "Alt+Backspace"},
        {"F5", AppLanguage::english, "F5"},
        {"K", AppLanguage::english, "K"},
        {"⌃⌥K", AppLanguage::german, "Strg+Alt+K"},
        {"⇧⌘Space", AppLanguage::german, "Umschalt+Super+Leertaste"},
        {"⌃⌦", AppLanguage::german, "Strg+Entf"},
        {"⌃↩", AppLanguage::french, "Ctrl+Entrée"},
        {"⇧⌃A", AppLanguage::spanish, "Ctrl+Mayús+A"}, // shown in the desktop's order
        {"⌃⌥K", AppLanguage::japanese, "Ctrl+Alt+K"},
        {"⇧⌘T", AppLanguage::arabic, kMark + "Shift+Super+T" + kMark},
        {"⌃⇥", AppLanguage::arabic, kMark + "Ctrl+Tab" + kMark},
        {"⌘", AppLanguage::english, ""}, // modifiers without a key: no hotkey
        {"", AppLanguage::english, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " in " + std::string(code(c.language)));
        const auto text = in(c.language);
        EXPECT_EQ(KeyCombinationText::forHotkey(c.stored, text, app.language().isRightToLeft()),
                  c.shown);
    }
}

TEST_F(KeyCombinationTextTest, MenuShortcutsInEachLanguage) {
    const QKeyCombination settings(Qt::ControlModifier, Qt::Key_Comma);
    const QKeyCombination quit(Qt::ControlModifier, Qt::Key_Q);
    EXPECT_EQ(KeyCombinationText::forShortcut(settings, in(AppLanguage::english), false), "Ctrl+,");
    EXPECT_EQ(KeyCombinationText::forShortcut(quit, in(AppLanguage::german), false), "Strg+Q");
    EXPECT_EQ(KeyCombinationText::forShortcut(settings, in(AppLanguage::arabic), true),
              kMark + "Ctrl+," + kMark);
}

// Where the first and the last character of `text` are drawn in a right-to-left line.
std::pair<qreal, qreal> ends(const QString& text) {
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QTextLine line = layout.lineAt(0);
    const int first = text.startsWith(kMark) ? 1 : 0;
    const int last = static_cast<int>(text.size()) - (text.endsWith(kMark) ? 2 : 1);
    return {line.cursorToX(first), line.cursorToX(last)};
}

TEST_F(KeyCombinationTextTest, RightToLeftTextsStillReadLeftToRight) {
    // Without the marks, the trailing comma of "Ctrl+," moves to the left of "Ctrl".
    const auto [plainFirst, plainLast] = ends("Ctrl+,");
    EXPECT_GT(plainFirst, plainLast);
    const QString shown = KeyCombinationText::forShortcut(
        QKeyCombination(Qt::ControlModifier, Qt::Key_Comma), in(AppLanguage::arabic), true);
    const auto [first, last] = ends(shown);
    EXPECT_LT(first, last);
}

} // namespace
} // namespace tavik
