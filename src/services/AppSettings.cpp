// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/AppSettings.h"

#include "platform/ApplicationAppearance.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/PreferencesStore.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"

#include <QVariant>

namespace tavik {
namespace {
// Keys outside the table.
const std::string kGlobalHotkey = "globalHotkey";
const std::string kHasMigratedLegacyDefaultHotkey = "hasMigratedLegacyDefaultHotkey";

constexpr const char* kDefaultSoundPackID = "NovelKeys-cream";
constexpr double kDefaultVolume = 0.6;
// The combination that earlier versions recorded for everyone; too easy to hit by accident.
constexpr const char* kLegacyDefaultHotkey = "⇧⌘K";

const AppSetting<std::string>::Storage kText{
    [](const PreferencesStore& store, const std::string& key) { return store.string(key); },
    [](PreferencesStore& store, const std::string& key, const std::string& value) {
        store.setString(key, value);
    }};
const AppSetting<double>::Storage kNumber{
    [](const PreferencesStore& store, const std::string& key) { return store.number(key); },
    [](PreferencesStore& store, const std::string& key, const double& value) {
        store.setDouble(key, value);
    }};
const AppSetting<bool>::Storage kBoolean{
    [](const PreferencesStore& store, const std::string& key) { return store.boolean(key); },
    [](PreferencesStore& store, const std::string& key, const bool& value) {
        store.setBool(key, value);
    }};
// Also reads numbers and texts as booleans, as earlier versions may have stored them.
const AppSetting<bool>::Storage kLenientBoolean{
    [](const PreferencesStore& store, const std::string& key) { return store.lenientBoolean(key); },
    kBoolean.write};

// An enumeration stored by its raw value; an unknown raw value reads as none.
template <typename T, std::optional<T> (*fromRawValue)(std::string_view)>
const typename AppSetting<T>::Storage kRawValue{
    [](const PreferencesStore& store, const std::string& key) -> std::optional<T> {
        const auto raw = store.string(key);
        return raw ? fromRawValue(*raw) : std::nullopt;
    },
    [](PreferencesStore& store, const std::string& key, const T& value) {
        store.setString(key, std::string(rawValue(value)));
    }};
} // namespace

AppSettings& AppSettings::shared() {
    // Never destroyed: other components may still reach it while the process exits.
    static AppSettings* const settings = new AppSettings({
        PreferencesStore::shared(),
        NotificationCenter::shared(),
        [](AppLanguage language) { LanguageManager::shared().setLanguage(language); },
        [](bool launch) { return LaunchAtLoginManager::shared().applyDirectPreference(launch); },
        ApplicationAppearance::apply,
    });
    return *settings;
}

AppSettings::AppSettings(Services services, QObject* parent)
    : QObject(parent), defaults_(services.defaults), notifications_(services.notifications),
      applyLanguage_(std::move(services.applyLanguage)),
      applyLaunchAtLogin_(std::move(services.applyLaunchAtLogin)),
      applyAppearance_(std::move(services.applyAppearance)),
      selectedSoundPackID_{"selectedSoundPackID", kDefaultSoundPackID, &kText,
                           &NotificationName::soundPackChanged},
      volume_{"volume", kDefaultVolume, &kNumber},
      // Its default depends on the installation; set by the constructor's body.
      launchAtLogin_{"launchAtLogin", false, &kBoolean},
      launchAtLoginSystemStatus_{"launchAtLoginSystemStatus", LaunchAtLoginStatus::disabled},
      isTavikEnabled_{"isTavikEnabled", true, &kBoolean},
      showAppNameInMenuBar_{"showAppNameInMenuBar", false, &kLenientBoolean,
                            &NotificationName::menuBarAppearanceChanged},
      menuBarIconOpacity_{"menuBarIconOpacity", 1.0, &kNumber,
                          &NotificationName::menuBarAppearanceChanged},
      outputDevice_{"outputDevice", kSystemDefaultOutputDevice, &kText},
      appAppearance_{"appAppearance", AppAppearance::system,
                     &kRawValue<AppAppearance, appAppearanceFromRawValue>, nullptr,
                     [this] { applyAppearance(); }},
      appLanguage_{"appLanguage", AppLanguage::system,
                   &kRawValue<AppLanguage, appLanguageFromRawValue>, nullptr,
                   [this] { applyLanguage_(appLanguage_.value); }},
      isBackgroundModeEnabled_{"isBackgroundModeEnabled", false, &kLenientBoolean},
      playKeyReleaseSounds_{"playKeyReleaseSounds", false, &kBoolean}, varyKeystrokes_{
                                                                           "varyKeystrokes", false,
                                                                           &kBoolean} {
    // Read first: the volume default below is written at once. Any file counts, even one
    // that could not be read, and any stored volume.
    const bool isExistingInstallation =
        defaults_.existedAtLoad() || defaults_.contains(volume_.key);

    load(selectedSoundPackID_);
    if (const auto stored = defaults_.number(volume_.key)) {
        volume_.value = *stored;
        logLine("📊 Loaded volume from UserDefaults: " + logNumber(volume_.value));
    } else {
        defaults_.setDouble(volume_.key, volume_.value);
        logLine("📊 Set default volume to Medium: 0.6 and saved to UserDefaults");
    }
    // Start at login by default on a first run only; an installation from before this
    // preference existed keeps not starting.
    launchAtLogin_.value = !isExistingInstallation;
    load(launchAtLogin_);
    load(isTavikEnabled_);
    load(showAppNameInMenuBar_);
    load(menuBarIconOpacity_);
    load(outputDevice_);
    load(appAppearance_);
    load(appLanguage_);
    load(isBackgroundModeEnabled_);
    load(playKeyReleaseSounds_);
    load(varyKeystrokes_);

    migrateLegacyDefaultHotkey();
    applyAppearance();
    // The stored language is applied last, so it wins over whatever the language
    // manager chose on its own when it was created.
    applyLanguage_(appLanguage_.value);
    // Make the key exist after the first run, then impose the wish on the desktop: an
    // entry removed or added behind our back is put right at every start.
    defaults_.setBool(launchAtLogin_.key, launchAtLogin_.value);
    setLaunchAtLoginSystemStatus(applyLaunchAtLogin_(launchAtLogin_.value));
}

template <typename T> void AppSettings::load(AppSetting<T>& setting) {
    if (auto stored = setting.storage->read(defaults_, setting.key))
        setting.value = std::move(*stored);
}

template <typename T> void AppSettings::assign(AppSetting<T>& setting, T value) {
    emit objectWillChange();
    setting.value = std::move(value);
    if (setting.storage)
        setting.storage->write(defaults_, setting.key, setting.value);
    if (setting.changeAction)
        setting.changeAction();
    if (setting.notification)
        notifications_.post(*setting.notification);
    emit settingChanged(QString::fromLatin1(setting.key));
}

void AppSettings::setSelectedSoundPackID(std::string id) {
    assign(selectedSoundPackID_, std::move(id));
}

void AppSettings::setVolume(double volume) {
    assign(volume_, volume);
}

void AppSettings::setLaunchAtLogin(bool launch) {
    assign(launchAtLogin_, launch);
}

void AppSettings::setLaunchAtLoginSystemStatus(LaunchAtLoginStatus status) {
    assign(launchAtLoginSystemStatus_, status);
}

void AppSettings::setIsTavikEnabled(bool enabled) {
    assign(isTavikEnabled_, enabled);
}

void AppSettings::setShowAppNameInMenuBar(bool show) {
    assign(showAppNameInMenuBar_, show);
}

void AppSettings::setMenuBarIconOpacity(double opacity) {
    assign(menuBarIconOpacity_, opacity);
}

void AppSettings::setOutputDevice(std::string device) {
    assign(outputDevice_, std::move(device));
}

void AppSettings::setAppAppearance(AppAppearance appearance) {
    assign(appAppearance_, appearance);
}

void AppSettings::setAppLanguage(AppLanguage language) {
    assign(appLanguage_, language);
}

void AppSettings::setIsBackgroundModeEnabled(bool enabled) {
    assign(isBackgroundModeEnabled_, enabled);
}

void AppSettings::setPlayKeyReleaseSounds(bool play) {
    assign(playKeyReleaseSounds_, play);
}

void AppSettings::setVaryKeystrokes(bool vary) {
    assign(varyKeystrokes_, vary);
}

std::optional<std::string> AppSettings::globalHotkey() const {
    return defaults_.string(kGlobalHotkey);
}

void AppSettings::setGlobalHotkey(const std::optional<std::string>& hotkey) {
    if (hotkey) {
        defaults_.setString(kGlobalHotkey, *hotkey);
        notifications_.post(NotificationName::typingHotkeyChanged, {*hotkey});
    } else {
        defaults_.remove(kGlobalHotkey);
        notifications_.post(NotificationName::typingHotkeyChanged, {});
    }
}

void AppSettings::applyAppearance() {
    // Queued: the switch happens once the current main-thread work has returned. A
    // switch still queued when this object goes away is dropped.
    QMetaObject::invokeMethod(
        this, [this] { applyAppearance_(appAppearance_.value); }, Qt::QueuedConnection);
}

void AppSettings::migrateLegacyDefaultHotkey() {
    if (defaults_.boolean(kHasMigratedLegacyDefaultHotkey).value_or(false))
        return;
    // Straight to the store: nobody listens for the hotkey while this object is built.
    if (defaults_.string(kGlobalHotkey) == kLegacyDefaultHotkey) {
        defaults_.remove(kGlobalHotkey);
        logLine("🔄 Removed legacy default hotkey ⇧⌘K to prevent accidental toggles");
    }
    defaults_.setBool(kHasMigratedLegacyDefaultHotkey, true);
}

} // namespace tavik
