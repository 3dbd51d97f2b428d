// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/GeneralSettingsView.h"

#include "support/FakeApplication.h"
#include "support/KeyTestSupport.h"
#include "support/LogCapture.h"
#include "support/NamedChild.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using testing::ElementsAre;

// macOS key codes and modifier bits used below.
constexpr int kKeyK = 40;
constexpr int kLeftShift = 56;
constexpr int kLeftCommand = 55;
// The modifier bits are combined with | to form the flag word that is passed to flagsChanged and
// keyDown.
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kCommand = 0x100000;

class GeneralSettingsViewTest : public testing::Test {
protected:
    std::unique_ptr<GeneralSettingsView> show() {
        return std::make_unique<GeneralSettingsView>(app.components().settingsView().general);
    }
    static QString hotkeyText(GeneralSettingsView& view) { return view.hotkeyText(); }
    // Uses isHidden rather than isVisible because the view is never shown on screen, so isVisible
    // would be false even for a label the view has not hidden.
    static bool refusalShown(QWidget& view) {
        return !view.findChild<QLabel*>("hotkeyRefusal")->isHidden();
    }
    static QString statusLine(QWidget& view) {
        return view.findChild<QLabel*>("launchAtLoginStatus")->text();
    }

    test::FakeApplication app;
    test::LogCapture log;
};

// Building the General tab records exactly one screen_view event, carrying both the screen name
// and the view's class name.
TEST_F(GeneralSettingsViewTest, ShowingTheTabReportsItsScreen) {
    auto view = show();
    const auto screens = app.events->named("screen_view");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(std::get<std::string>(screens[0].at("screen_name")), "settings_general");
    EXPECT_EQ(std::get<std::string>(screens[0].at("screen_class")), "GeneralSettingsView");
}

TEST_F(GeneralSettingsViewTest, OpacitySwitchFollowsTheStoredOpacityAndStoresExactValues) {
    struct Case {
        double stored;
        bool switchOn;
    };
    for (const Case c : {Case{0.5, true}, Case{1.0, false}, Case{0.89, true}, Case{0.9, false}}) {
        SCOPED_TRACE(c.stored);
        app.settings().setMenuBarIconOpacity(c.stored);
        auto view = show();
        EXPECT_EQ(test::namedChild<QCheckBox>(*view, "reduceOpacity")->isChecked(), c.switchOn);
        // Showing the tab leaves the stored value as it was.
        EXPECT_EQ(app.settings().menuBarIconOpacity(), c.stored);
    }

    app.settings().setMenuBarIconOpacity(0.5);
    auto view = show();
    int announcements = 0;
    app.notifications.addObserver(NotificationName::menuBarAppearanceChanged,
                                  [&] { ++announcements; });
    // Earlier events, such as the screen views from the views built above, are cleared so that
    // only the two clicks are counted.
    app.events->clear();
    auto* opacity = test::namedChild<QCheckBox>(*view, "reduceOpacity");
    opacity->click();
    EXPECT_EQ(app.settings().menuBarIconOpacity(), 1.0);
    opacity->click();
    EXPECT_EQ(app.settings().menuBarIconOpacity(), 0.5);
    EXPECT_EQ(announcements, 2);
    const auto changes = app.events->named("menu_bar_appearance_changed");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(std::get<double>(changes[1].at("opacity")), 0.5);
    EXPECT_EQ(std::get<std::int64_t>(changes[1].at("show_app_name")), 0);
}

// The system entry is set to off first, so the starting status line matches the stored wish.
// Turning the switch on writes the autostart file and reports enabled 1 from settings, and turning
// it off removes the file again.
TEST_F(GeneralSettingsViewTest, LaunchSwitchAppliesTheWishAndReportsTheResult) {
    app.settings().setLaunchAtLogin(false);
    app.launchAtLogin->applyDirectPreference(false);
    auto view = show();
    EXPECT_EQ(statusLine(*view), "Tavik will not start when you log in.");

    test::namedChild<QCheckBox>(*view, "launchAtLogin")->click();
    EXPECT_TRUE(app.settings().launchAtLogin());
    EXPECT_TRUE(std::filesystem::exists(app.autostartEntry));
    EXPECT_EQ(statusLine(*view), "Tavik will start when you log in.");
    auto changes = app.events->named("launch_at_login_changed");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(changes[0].at("enabled")), 1);
    EXPECT_EQ(std::get<std::string>(changes[0].at("source")), "settings");

    test::namedChild<QCheckBox>(*view, "launchAtLogin")->click();
    EXPECT_FALSE(std::filesystem::exists(app.autostartEntry));
    EXPECT_EQ(statusLine(*view), "Tavik will not start when you log in.");
}

// An existing entry marked Hidden=true keeps the desktop from starting the app. Turning the switch
// on stores the wish, but the status becomes needsApproval and points to the autostart settings.
// The event reports the real outcome (0), while the switch stays checked.
TEST_F(GeneralSettingsViewTest, LaunchSwitchOnWhileTheDesktopHoldsTheEntryOffNeedsApproval) {
    app.settings().setLaunchAtLogin(false);
    std::filesystem::create_directories(app.autostartEntry.parent_path());
    std::ofstream(app.autostartEntry) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/tavik\n"
                                         "Hidden=true\n";
    auto view = show();
    test::namedChild<QCheckBox>(*view, "launchAtLogin")->click();

    EXPECT_TRUE(app.settings().launchAtLogin());
    EXPECT_EQ(app.settings().launchAtLoginSystemStatus(),
              LaunchAtLoginManager::DirectStatus::needsApproval);
    EXPECT_THAT(statusLine(*view).toStdString(), testing::HasSubstr("autostart settings"));
    const auto changes = app.events->named("launch_at_login_changed");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(changes[0].at("enabled")), 0);
    // The switch keeps the user's wish.
    EXPECT_TRUE(test::namedChild<QCheckBox>(*view, "launchAtLogin")->isChecked());
}

// The folder's path is replaced by a plain file, so no entry can be written there. The status
// becomes failed and the line reports the failure.
TEST_F(GeneralSettingsViewTest, AnAutostartEntryThatCannotBeWrittenShowsTheFailure) {
    app.settings().setLaunchAtLogin(false);
    // A file where the autostart folder belongs: no entry can be written there.
    std::filesystem::remove_all(app.autostartEntry.parent_path());
    std::ofstream(app.autostartEntry.parent_path()) << "not a folder\n";
    auto view = show();
    test::namedChild<QCheckBox>(*view, "launchAtLogin")->click();

    EXPECT_EQ(app.settings().launchAtLoginSystemStatus(),
              LaunchAtLoginManager::DirectStatus::failed);
    EXPECT_EQ(statusLine(*view), "Could not update the autostart entry.");
}

// Clicking the appearance that is already selected reports nothing, and clicking Dark twice
// reports once. The combo index is the enum's numeric value, and each language is activated twice
// but counted once, giving two language_changed events in total.
TEST_F(GeneralSettingsViewTest, AppearanceAndLanguageReportOnlyRealChanges) {
    app.settings().setAppAppearance(AppAppearance::system);
    auto view = show();
    test::namedChild<QPushButton>(*view, "System")->click();
    EXPECT_EQ(app.events->count("appearance_changed"), 0);
    test::namedChild<QPushButton>(*view, "Dark")->click();
    test::namedChild<QPushButton>(*view, "Dark")->click();
    EXPECT_EQ(app.settings().appAppearance(), AppAppearance::dark);
    const auto appearances = app.events->named("appearance_changed");
    ASSERT_EQ(appearances.size(), 1u);
    EXPECT_EQ(std::get<std::string>(appearances[0].at("appearance")), "Dark");

    auto* language = test::namedChild<QComboBox>(*view, "language");
    struct Case {
        AppLanguage language;
        const char* code;
    };
    for (const Case c :
         {Case{AppLanguage::simplifiedChinese, "zh-Hans"}, Case{AppLanguage::system, "system"}}) {
        const int index = static_cast<int>(c.language);
        language->setCurrentIndex(index);
        emit language->activated(index);
        emit language->activated(index); // the same choice again
        EXPECT_EQ(app.settings().appLanguage(), c.language);
        EXPECT_EQ(
            std::get<std::string>(app.events->named("language_changed").back().at("language")),
            c.code);
    }
    EXPECT_EQ(app.events->count("language_changed"), 2);
}

// The stored symbols "⇧⌘K" are shown with desktop key names. Rebuilding the view after switching
// to German gives "Umschalt", and with no hotkey stored the button shows the German prompt to
// record one.
TEST_F(GeneralSettingsViewTest, HotkeyIsShownAsTheDesktopShowsIt) {
    app.settings().setGlobalHotkey("⇧⌘K");
    auto view = show();
    EXPECT_EQ(hotkeyText(*view), "Shift+Super+K");
    auto* button = test::namedChild<QPushButton>(*view, "hotkey");
    // The button's size is that of its own text: nothing is cut off.
    EXPECT_GE(button->sizeHint().width(), button->fontMetrics().horizontalAdvance("Shift+Super+K"));

    app.settings().setAppLanguage(AppLanguage::german);
    view = show();
    EXPECT_EQ(hotkeyText(*view), "Umschalt+Super+K");

    app.settings().setGlobalHotkey(std::nullopt);
    view = show();
    EXPECT_EQ(hotkeyText(*view), "Tastenkürzel aufnehmen");
}

// Clicking the button starts recording and shows a prompt. The two modifier presses and then K
// with both bits set form the hotkey. runQueuedWork lets the queued handling finish before the
// stored value, event and log are checked.
TEST_F(GeneralSettingsViewTest, RecordingStoresTheNewHotkeyOnce) {
    auto view = show();
    test::namedChild<QPushButton>(*view, "hotkey")->click();
    EXPECT_TRUE(view->isRecordingHotkey());
    EXPECT_EQ(hotkeyText(*view), "Press keys…");

    app.keySource.flagsChanged(kLeftShift, kShift);
    app.keySource.flagsChanged(kLeftCommand, kShift | kCommand);
    app.keySource.keyDown(kKeyK, kShift | kCommand);
    test::runQueuedWork();

    EXPECT_EQ(app.settings().globalHotkey(), "⇧⌘K");
    EXPECT_FALSE(view->isRecordingHotkey());
    EXPECT_EQ(hotkeyText(*view), "Shift+Super+K");
    EXPECT_EQ(app.events->count("hotkey_configured"), 1);
    EXPECT_TRUE(log.contains("✅ Hotkey saved: ⇧⌘K"));
}

// The second click cancels recording, so the Command+K that follows is ignored. The old "⌃⌥T"
// stays stored and no event is sent.
TEST_F(GeneralSettingsViewTest, PressingTheHotkeyButtonTwiceKeepsTheStoredHotkey) {
    app.settings().setGlobalHotkey("⌃⌥T");
    auto view = show();
    auto* button = test::namedChild<QPushButton>(*view, "hotkey");
    button->click();
    button->click();
    app.keySource.flagsChanged(kLeftCommand, kCommand);
    app.keySource.keyDown(kKeyK, kCommand);
    test::runQueuedWork();

    EXPECT_FALSE(app.hotkeys().isRecording());
    EXPECT_EQ(app.settings().globalHotkey(), "⌃⌥T");
    EXPECT_EQ(app.events->count("hotkey_configured"), 0);
}

// Key code 0 with no modifiers is refused: recording goes on and the localized reason is shown.
// Escape (53) then ends recording in both the view and the hotkey manager, hides the reason and
// shows the stored hotkey again.
TEST_F(GeneralSettingsViewTest, ATextKeyAloneIsRefusedWithAReasonAndEscapeCancels) {
    app.settings().setGlobalHotkey("⌃⌥T");
    auto view = show();
    test::namedChild<QPushButton>(*view, "hotkey")->click();
    EXPECT_FALSE(refusalShown(*view));
    app.keySource.keyDown(0); // "A" alone would fire on every "a" typed
    test::runQueuedWork();
    EXPECT_TRUE(view->isRecordingHotkey());
    EXPECT_TRUE(refusalShown(*view));
    EXPECT_EQ(view->findChild<QLabel*>("hotkeyRefusal")->text(),
              app.language().localizedString("hotkey_needs_modifier"));

    app.keySource.keyDown(53); // Escape
    test::runQueuedWork();
    EXPECT_FALSE(view->isRecordingHotkey());
    EXPECT_FALSE(app.hotkeys().isRecording());
    EXPECT_FALSE(refusalShown(*view));
    EXPECT_EQ(hotkeyText(*view), "Ctrl+Alt+T");
    EXPECT_EQ(app.settings().globalHotkey(), "⌃⌥T");
    EXPECT_EQ(app.events->count("hotkey_configured"), 0);
}

// Recording continues in the application's hotkey manager after the view is destroyed, so the keys
// pressed afterwards are still stored as "⌘K" and reported once.
TEST_F(GeneralSettingsViewTest, RecordingOutlivesTheTab) {
    auto view = show();
    test::namedChild<QPushButton>(*view, "hotkey")->click();
    view.reset();
    app.keySource.flagsChanged(kLeftCommand, kCommand);
    app.keySource.keyDown(kKeyK, kCommand);
    test::runQueuedWork();
    EXPECT_EQ(app.settings().globalHotkey(), "⌘K");
    EXPECT_EQ(app.events->count("hotkey_configured"), 1);
}

} // namespace
} // namespace tavik
