// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window as the delegate opens it: from the menu, by a second start, and
// the tray item's left click.
#include "app/AppDelegate.h"
#include "support/FakeApplication.h"
#include "support/LogCapture.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using namespace std::chrono_literals;

class AppDelegateSettingsTest : public testing::Test {
protected:
    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>(app.components());
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }
    QAction* settingsItem() { return delegate->menu()->findChild<QAction*>("settings"); }
    // Runs the queued work of a reopen and deletes replaced windows.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    test::FakeApplication app;
    test::LogCapture log;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateSettingsTest, MenuItemOpensAFreshWindowEachTime) {
    launch();
    QAction* item = settingsItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Settings…\tCtrl+,");

    item->trigger();
    SettingsView* first = delegate->settingsWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Tavik Settings");
    EXPECT_EQ(first->size(), QSize(760, 540));
    // An ordinary window, with the application's icon.
    EXPECT_FALSE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(first->windowIcon().isNull());
    first->selectTab(SettingsView::SettingsTab::about);

    QPointer<SettingsView> old(first);
    settingsItem()->trigger();
    settle();
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_EQ(delegate->settingsWindow()->selectedTab(), SettingsView::SettingsTab::general);
    EXPECT_EQ(app.events->count("settings_opened"), 2);
}

// A window or menu replaced by an action waits for the event loop to be deleted; a
// delegate that goes before that turn takes them along, while the components they use
// are still there.
TEST_F(AppDelegateSettingsTest, ReplacedWindowsAndMenusGoWithTheDelegate) {
    launch();
    settingsItem()->trigger();
    QPointer<SettingsView> replacedWindow(delegate->settingsWindow());
    QPointer<QMenu> replacedMenu(delegate->menu());
    settingsItem()->trigger();
    delegate->toggleTavik();
    ASSERT_FALSE(replacedWindow.isNull());
    ASSERT_FALSE(replacedMenu.isNull());

    delegate.reset();
    EXPECT_TRUE(replacedWindow.isNull());
    EXPECT_TRUE(replacedMenu.isNull());
    settle(); // had they stayed, they would go here, before the components
}

TEST_F(AppDelegateSettingsTest, ReopenWithTheWindowShownBringsItForward) {
    launch();
    app.clock.advance(10s);
    delegate->showSettingsWindow(SettingsView::SettingsTab::audio);
    SettingsView* window = delegate->settingsWindow();
    delegate->applicationShouldHandleReopen(true);
    settle();
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_EQ(window->selectedTab(), SettingsView::SettingsTab::audio);
    EXPECT_TRUE(log.contains("   ✅ Activating existing settings window"));
    EXPECT_EQ(app.events->count("settings_opened"), 0);
}

TEST_F(AppDelegateSettingsTest, ReopenBringsAMinimisedWindowBack) {
    launch();
    app.clock.advance(10s);
    delegate->showSettingsWindow(SettingsView::SettingsTab::about);
    SettingsView* window = delegate->settingsWindow();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    delegate->applicationShouldHandleReopen(window->isVisible());
    settle();
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->selectedTab(), SettingsView::SettingsTab::about);
}

TEST_F(AppDelegateSettingsTest, TrayToolTipNamesTheProgramAndTheState) {
    app.settings().setShowAppNameInMenuBar(false);
    launch();
    EXPECT_EQ(delegate->statusItem()->toolTip(), "Tavik: sound on");
    delegate->toggleTavik();
    EXPECT_EQ(delegate->statusItem()->toolTip(), "Tavik: sound off");
    app.settings().setAppLanguage(AppLanguage::german);
    EXPECT_EQ(delegate->statusItem()->toolTip(), "Tavik: Klang aus");
}

TEST_F(AppDelegateSettingsTest, AnAppearanceSwitchRedrawsTheMenuIcons) {
    launch();
    QPointer<QMenu> before(delegate->menu());
    app.settings().setAppAppearance(AppAppearance::dark);
    settle();
    EXPECT_NE(delegate->menu(), nullptr);
    EXPECT_TRUE(before.isNull()); // replaced by a menu built after the switch
}

TEST_F(AppDelegateSettingsTest, LanguageSwitchRetitlesTheWindow) {
    launch();
    delegate->showSettings();
    app.settings().setAppLanguage(AppLanguage::french);
    EXPECT_EQ(delegate->settingsWindow()->windowTitle(),
              app.language().localizedString("settings_title"));
    EXPECT_NE(delegate->settingsWindow()->windowTitle(), "Tavik Settings");
}

TEST_F(AppDelegateSettingsTest, LeftClickOnTheTrayItemOpensTheMenu) {
    launch();
    emit delegate->statusItem()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(delegate->menu()->isVisible());
    delegate->menu()->hide();
}

} // namespace
} // namespace tavik
