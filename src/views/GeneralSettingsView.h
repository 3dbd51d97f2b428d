// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/AppAppearance.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tavik {

class AnalyticsService;
class AppSettings;
class HotkeyManager;
class LanguageManager;
class LaunchAtLoginManager;

// The General tab: launch at login with its status, the tray item's tooltip and opacity,
// the appearance, the interface language and the on/off hotkey. Each control writes its
// setting at once; the tab adds the side effects the settings leave out (the autostart
// entry, the hotkey recording) and reports usage events, none for an unchanged choice.
//
// Built anew each time the tab is shown; building it is showing it. Main thread only.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    // What the tab uses, each reached when it is first needed.
    struct Components {
        std::function<AppSettings&()> settings;
        std::function<LanguageManager&()> language;
        std::function<AnalyticsService&()> analytics;
        std::function<HotkeyManager&()> hotkeys;
        std::function<LaunchAtLoginManager&()> launchAtLogin;
    };

    explicit GeneralSettingsView(Components components, QWidget* parent = nullptr);

    bool isRecordingHotkey() const { return isRecordingHotkey_; }
    // Ends a recording in progress without a new hotkey (Escape in the window).
    void cancelHotkeyRecording();
    // What the hotkey button shows: "Ctrl+Alt+K", "Press keys…" or "Record Hotkey".
    QString hotkeyText() const;

private:
    void updateLaunchAtLogin(bool enabled);
    void showLaunchAtLoginStatus();
    void menuBarAppearanceChanged();
    void chooseAppearance(AppAppearance appearance);
    void chooseLanguage(int index);
    void toggleHotkeyRecording();
    void startRecordingHotkey();
    void stopRecordingHotkey();
    void showHotkey();
    QString text(const char* key) const;

    Components c_;
    bool isRecordingHotkey_ = false;
    QCheckBox* launchSwitch_ = nullptr;
    QLabel* launchStatus_ = nullptr;
    QCheckBox* showNameSwitch_ = nullptr;
    QCheckBox* opacitySwitch_ = nullptr;
    QButtonGroup* appearances_ = nullptr;
    QComboBox* languagePicker_ = nullptr;
    QPushButton* hotkeyButton_ = nullptr;
    QLabel* hotkeyRefusal_ = nullptr;
};

} // namespace tavik
