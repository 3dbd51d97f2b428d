// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/AppAppearance.h"
#include "models/AppLanguage.h"
#include "models/LaunchAtLoginStatus.h"
#include "models/OutputDevice.h"
#include "platform/NotificationNames.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace tavik {

class NotificationCenter;
class PreferencesStore;

// One row of the settings table: a preference's key, which is also its property's name,
// its value (the default until the stored one is read), how it is kept in the preferences,
// and what an assignment does besides storing it.
template <typename T> struct AppSetting {
    // How the value is read from and written to the preferences; a read gives none for an
    // absent value or one of another type.
    struct Storage {
        std::optional<T> (*read)(const PreferencesStore&, const std::string& key);
        void (*write)(PreferencesStore&, const std::string& key, const T& value);
    };

    const char* key;
    T value;
    // None: never stored.
    const Storage* storage = nullptr;
    // Posted on the notification centre after the change action.
    const NotificationType<void>* notification = nullptr;
    // Runs after the value is stored, before the notification.
    std::function<void()> changeAction = {};
};

// Every user preference. Values are read from the preferences once, at construction;
// each assignment stores the value at once and runs the property's change action, also
// when the value did not change. Nothing else is saved.
//
// Change notifications on the notification centre:
//   "SoundPackChanged"          every setSelectedSoundPackID()
//   "menuBarAppearanceChanged"  every setShowAppNameInMenuBar() and setMenuBarIconOpacity()
//   "TypingHotkeyChanged"       every setGlobalHotkey(), with the new text, or none when
//                               the hotkey was cleared
//
// Main thread only.
class AppSettings : public QObject {
    Q_OBJECT

public:
    // What the settings talk to. Tests pass their own.
    struct Services {
        PreferencesStore& defaults;
        NotificationCenter& notifications;
        // Makes a language the interface's language; first called by the construction.
        std::function<void(AppLanguage)> applyLanguage;
        // Creates or removes the autostart entry to match the wish; returns its state.
        std::function<LaunchAtLoginStatus(bool)> applyLaunchAtLogin;
        // Applies an appearance to the whole application; always called on the main
        // thread, from the event loop.
        std::function<void(AppAppearance)> applyAppearance;
    };

    static constexpr const char* kSystemDefaultOutputDevice = tavik::kSystemDefaultOutputDevice;

    // The application's instance, on the shared store, centre, language manager and
    // autostart manager.
    static AppSettings& shared();

    explicit AppSettings(Services services, QObject* parent = nullptr);

    const std::string& selectedSoundPackID() const { return selectedSoundPackID_.value; }
    void setSelectedSoundPackID(std::string id);

    // Fraction of full scale, as stored: not clamped.
    double volume() const { return volume_.value; }
    void setVolume(double volume);

    // The user's wish only; setting it does not touch the autostart entry.
    bool launchAtLogin() const { return launchAtLogin_.value; }
    void setLaunchAtLogin(bool launch);

    // Last known state of the autostart entry; never stored.
    LaunchAtLoginStatus launchAtLoginSystemStatus() const {
        return launchAtLoginSystemStatus_.value;
    }
    void setLaunchAtLoginSystemStatus(LaunchAtLoginStatus status);

    bool isTavikEnabled() const { return isTavikEnabled_.value; }
    void setIsTavikEnabled(bool enabled);

    bool showAppNameInMenuBar() const { return showAppNameInMenuBar_.value; }
    void setShowAppNameInMenuBar(bool show);

    double menuBarIconOpacity() const { return menuBarIconOpacity_.value; }
    void setMenuBarIconOpacity(double opacity);

    // kSystemDefaultOutputDevice, or a device identifier.
    const std::string& outputDevice() const { return outputDevice_.value; }
    void setOutputDevice(std::string device);

    AppAppearance appAppearance() const { return appAppearance_.value; }
    void setAppAppearance(AppAppearance appearance);

    AppLanguage appLanguage() const { return appLanguage_.value; }
    void setAppLanguage(AppLanguage language);

    bool isBackgroundModeEnabled() const { return isBackgroundModeEnabled_.value; }
    void setIsBackgroundModeEnabled(bool enabled);

    // A key-up plays the pack's release sound of the key, where it has one.
    bool playKeyReleaseSounds() const { return playKeyReleaseSounds_.value; }
    void setPlayKeyReleaseSounds(bool play);

    // Every key sound plays at a slightly different pitch and level.
    bool varyKeystrokes() const { return varyKeystrokes_.value; }
    void setVaryKeystrokes(bool vary);

    // Read from and written to the preferences on every call; none when no hotkey is
    // recorded. Setting none removes the key.
    std::optional<std::string> globalHotkey() const;
    void setGlobalHotkey(const std::optional<std::string>& hotkey);

    // Queues the application of appAppearance() to the main thread and returns at once.
    void applyAppearance();

signals:
    // Emitted by every assignment of a property above other than the hotkey, before the
    // value is stored.
    void objectWillChange();
    // Emitted after the assignment of `property` (its key name, "volume") has been stored
    // and its change action has run.
    void settingChanged(const QString& property);

private:
    // Stores the value, runs the setting's change action, then notifies.
    template <typename T> void assign(AppSetting<T>& setting, T value);
    // Reads the stored value, keeping the current one when none is stored.
    template <typename T> void load(AppSetting<T>& setting);
    void migrateLegacyDefaultHotkey();

    PreferencesStore& defaults_;
    NotificationCenter& notifications_;
    std::function<void(AppLanguage)> applyLanguage_;
    std::function<LaunchAtLoginStatus(bool)> applyLaunchAtLogin_;
    std::function<void(AppAppearance)> applyAppearance_;

    // The table; its rows are filled in by the constructor.
    AppSetting<std::string> selectedSoundPackID_;
    AppSetting<double> volume_;
    AppSetting<bool> launchAtLogin_;
    AppSetting<LaunchAtLoginStatus> launchAtLoginSystemStatus_;
    AppSetting<bool> isTavikEnabled_;
    AppSetting<bool> showAppNameInMenuBar_;
    AppSetting<double> menuBarIconOpacity_;
    AppSetting<std::string> outputDevice_;
    AppSetting<AppAppearance> appAppearance_;
    AppSetting<AppLanguage> appLanguage_;
    AppSetting<bool> isBackgroundModeEnabled_;
    AppSetting<bool> playKeyReleaseSounds_;
    AppSetting<bool> varyKeystrokes_;
};

} // namespace tavik
