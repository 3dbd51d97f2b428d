// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TrayMenu.h"

#include "platform/NotificationCenter.h"
#include "platform/PreferencesStore.h"
#include "services/AppSettings.h"
#include "support/LogCapture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using testing::ElementsAre;

SoundPack pack(const std::string& id, const std::string& name) {
    SoundPack pack;
    pack.filesystemID = id;
    pack.config.name = name;
    return pack;
}

// Three packs in two categories, settings on a temporary preferences file, and a menu
// whose actions record what they were asked to do.
class TrayMenuTest : public testing::Test {
protected:
    TrayMenuTest()
        : store(std::filesystem::path(temp.path().toStdString()) / "preferences.json"),
          settings({store, notifications, [](AppLanguage) {},
                    [](bool) { return LaunchAtLoginStatus::disabled; }, [](AppAppearance) {}}),
          trayMenu({[this] { calls.push_back("toggle"); },
                    [this](int tag) { calls.push_back("volume " + std::to_string(tag)); },
                    [this](const QVariant& id) {
                        calls.push_back("pack " + id.toString().toStdString());
                    },
                    [this] { calls.push_back("permission"); },
                    [this] { calls.push_back("remove keyboard access"); },
                    [this] { calls.push_back("settings"); }, [this] { calls.push_back("update"); },
                    [this] { calls.push_back("quit"); }},
                   [](const char* key) { return QString("<%1>").arg(key); }) {}

    std::unique_ptr<QMenu> build(bool isPermissionGranted = true) {
        return trayMenu.build(settings, catalogue, [=] { return isPermissionGranted; });
    }
    static std::vector<std::string> texts(const QMenu& menu) {
        std::vector<std::string> result;
        for (QAction* action : menu.actions())
            result.push_back(action->isSeparator() ? "---" : action->text().toStdString());
        return result;
    }
    static QMenu& submenu(const QMenu& menu, const char* title) {
        for (QAction* action : menu.actions())
            if (action->menu() && action->text() == title)
                return *action->menu();
        throw std::runtime_error(std::string("no submenu ") + title);
    }
    static QAction& item(const QMenu& menu, const std::string& text) {
        for (QAction* action : menu.actions())
            if (action->text().toStdString() == text)
                return *action;
        throw std::runtime_error("no item " + text);
    }
    static std::vector<std::string> checked(const QMenu& menu) {
        std::vector<std::string> result;
        for (QAction* action : menu.actions())
            if (action->isChecked())
                result.push_back(action->text().toStdString());
        return result;
    }

    QTemporaryDir temp;
    test::LogCapture log;
    NotificationCenter notifications;
    PreferencesStore store;
    AppSettings settings;
    TrayMenu::Catalogue catalogue{{"NovelKeys-cream", pack("NovelKeys-cream", "NovelKeys Cream")},
                                  {"CherryMX-red-pbt", pack("CherryMX-red-pbt", "CherryMX Red")},
                                  {"my-pack", pack("my-pack", "My Pack")}};
    std::vector<std::string> calls;
    TrayMenu trayMenu;
};

TEST_F(TrayMenuTest, ShowsTheStateItWasBuiltFrom) {
    settings.setSelectedSoundPackID("CherryMX-red-pbt");
    settings.setVolume(1.0);
    const auto menu = build();
    EXPECT_THAT(texts(*menu),
                ElementsAre("<enable_tavik>", "---", "<volume>", "<sound_pack>", "---",
                            "<settings_ellipsis>\t<key_ctrl>+,", testing::StartsWith("<version> "),
                            "---", "<quit_tavik>\t<key_ctrl>+Q"));
    EXPECT_THAT(texts(submenu(*menu, "<sound_pack>")),
                ElementsAre("CherryMX", "  Red", "---", "NovelKeys", "  Cream", "---",
                            "<category_others>", "  My Pack"));
    EXPECT_THAT(checked(submenu(*menu, "<sound_pack>")), ElementsAre("  Red"));
    EXPECT_THAT(checked(submenu(*menu, "<volume>")), ElementsAre("<volume_loud>"));
    EXPECT_FALSE(item(submenu(*menu, "<sound_pack>"), "CherryMX").isEnabled());
}

TEST_F(TrayMenuTest, OffersThePermissionOnlyWhileItIsMissing) {
    const auto without = build(false);
    item(*without, "<keyboard_access_menu>").trigger();
    EXPECT_THAT(calls, ElementsAre("permission"));
    EXPECT_THROW(item(*build(true), "<keyboard_access_menu>"), std::runtime_error);
}

TEST_F(TrayMenuTest, OffersToRemoveKeyboardAccessOnlyWhileTheRuleIsInPlace) {
    EXPECT_THROW(item(*build(), "<remove_keyboard_access>"), std::runtime_error);
    const auto menu = trayMenu.build(
        settings, catalogue, [] { return true; }, std::nullopt, true);
    EXPECT_THAT(texts(*menu),
                ElementsAre("<enable_tavik>", "---", "<volume>", "<sound_pack>", "---",
                            "<remove_keyboard_access>", "<settings_ellipsis>\t<key_ctrl>+,",
                            testing::StartsWith("<version> "), "---",
                            "<quit_tavik>\t<key_ctrl>+Q"));
    item(*menu, "<remove_keyboard_access>").trigger();
    EXPECT_THAT(calls, ElementsAre("remove keyboard access"));
}

TEST_F(TrayMenuTest, ItemsCallTheirActions) {
    const auto menu = build();
    item(*menu, "<enable_tavik>").trigger();
    item(submenu(*menu, "<volume>"), "<volume_soft>").trigger();
    item(submenu(*menu, "<sound_pack>"), "  My Pack").trigger();
    item(*menu, "<settings_ellipsis>\t<key_ctrl>+,").trigger();
    item(*menu, "<quit_tavik>\t<key_ctrl>+Q").trigger();
    EXPECT_THAT(calls, ElementsAre("toggle", "volume 30", "pack my-pack", "settings", "quit"));
}

TEST_F(TrayMenuTest, ShownShortcutsWorkWhileTheMenuOrASubmenuIsOpen) {
    struct Case {
        const char* where; // "" for the menu itself, else a submenu's title
        QKeyCombination keys;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"", QKeyCombination(Qt::ControlModifier, Qt::Key_Comma), {"settings"}},
        {"", QKeyCombination(Qt::ControlModifier, Qt::Key_Q), {"quit"}},
        {"<sound_pack>", QKeyCombination(Qt::ControlModifier, Qt::Key_Q), {"quit"}},
        {"<volume>", QKeyCombination(Qt::ControlModifier, Qt::Key_Comma), {"settings"}},
        {"", QKeyCombination(Qt::NoModifier, Qt::Key_Q), {}},
        {"", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + QKeySequence(c.keys).toString().toStdString());
        calls.clear();
        const auto menu = build();
        QMenu& target = *c.where ? submenu(*menu, c.where) : *menu;
        QKeyEvent press(QEvent::KeyPress, c.keys.key(), c.keys.keyboardModifiers());
        QApplication::sendEvent(&target, &press);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(TrayMenuTest, ShortcutTextsReadLeftToRightInARightToLeftInterface) {
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const auto menu = build();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    const QString mark(QChar(0x200E));
    EXPECT_EQ(menu->findChild<QAction*>("quit")->text(),
              "<quit_tavik>\t" + mark + "<key_ctrl>+Q" + mark);
}

} // namespace
} // namespace tavik
