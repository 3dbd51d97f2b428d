// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/AppSettings.h"

#include "platform/ApplicationAppearance.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"
#include "platform/PreferencesStore.h"
#include "services/LanguageManager.h"

#include <QVariant>
#include <charconv>

namespace tavik {
namespace {
// The preference keys; each equals the name of its property.
const std::string kSelectedSoundPackID = "selectedSoundPackID";
const std::string kVolume = "volume";
const std::string kLaunchAtLogin = "launchAtLogin";
const std::string kIsTavikEnabled = "isTavikEnabled";
const std::string kShowAppNameInMenuBar = "showAppNameInMenuBar";
const std::string kMenuBarIconOpacity = "menuBarIconOpacity";
const std::string kOutputDevice = "outputDevice";
const std::string kAppAppearance = "appAppearance";
const std::string kAppLanguage = "appLanguage";
const std::string kIsBackgroundModeEnabled = "isBackgroundModeEnabled";
const std::string kGlobalHotkey = "globalHotkey";
const std::string kHasMigratedLegacyDefaultHotkey = "hasMigratedLegacyDefaultHotkey";

constexpr const char* kDefaultSoundPackID = "NovelKeys-cream";
constexpr double kDefaultVolume = 0.6;
// The combination that earlier versions recorded for everyone; too easy to hit by accident.
constexpr const char* kLegacyDefaultHotkey = "⇧⌘K";

// Shortest text that reads back as the same number, always with a fraction or an
// exponent: 0.6, 1.0, 1.7, 1e-05.
} // namespace

AppSettings& AppSettings::shared() {
    // Never destroyed: other components may still reach it while the process exits.
    static AppSettings* const settings = new AppSettings({
        PreferencesStore::shared(),
        NotificationCenter::shared(),
        []() -> LanguageManager& { return LanguageManager::shared(); },
        LaunchAtLoginManager::shared(),
        ApplicationAppearance::apply,
    });
    return *settings;
}

AppSettings::AppSettings(Services services, QObject* parent)
    : QObject(parent), defaults_(services.defaults), notifications_(services.notifications),
      languageManager_(std::move(services.languageManager)),
      launchAtLoginManager_(services.launchAtLogin),
      applyAppearance_(std::move(services.applyAppearance)) {
    // Read first: the volume default below is written at once. Any file counts, even one
    // that could not be read, and any stored volume.
    const bool isExistingInstallation = defaults_.existedAtLoad() || defaults_.contains(kVolume);

    selectedSoundPackID_ = defaults_.string(kSelectedSoundPackID).value_or(kDefaultSoundPackID);
    if (const auto stored = defaults_.number(kVolume)) {
        volume_ = *stored;
        logLine("📊 Loaded volume from UserDefaults: " + logNumber(volume_));
    } else {
        volume_ = kDefaultVolume;
        defaults_.setDouble(kVolume, volume_);
        logLine("📊 Set default volume to Medium: 0.6 and saved to UserDefaults");
    }
    // Start at login by default on a first run only; an installation from before this
    // preference existed keeps not starting.
    launchAtLogin_ = defaults_.boolean(kLaunchAtLogin).value_or(!isExistingInstallation);
    isTavikEnabled_ = defaults_.boolean(kIsTavikEnabled).value_or(true);
    showAppNameInMenuBar_ = defaults_.lenientBoolean(kShowAppNameInMenuBar).value_or(false);
    menuBarIconOpacity_ = defaults_.number(kMenuBarIconOpacity).value_or(1.0);
    outputDevice_ = defaults_.string(kOutputDevice).value_or(kSystemDefaultOutputDevice);
    appAppearance_ = appAppearanceFromRawValue(defaults_.string(kAppAppearance).value_or(""))
                         .value_or(AppAppearance::system);
    appLanguage_ = appLanguageFromRawValue(defaults_.string(kAppLanguage).value_or(""))
                       .value_or(AppLanguage::system);
    isBackgroundModeEnabled_ = defaults_.lenientBoolean(kIsBackgroundModeEnabled).value_or(false);

    migrateLegacyDefaultHotkey();
    applyAppearance();
    // The stored language is applied last, so it wins over whatever the language
    // manager chose on its own when it was created.
    languageManager_().setLanguage(appLanguage_);
    // Make the key exist after the first run, then impose the wish on the desktop: an
    // entry removed or added behind our back is put right at every start.
    defaults_.setBool(kLaunchAtLogin, launchAtLogin_);
    setLaunchAtLoginSystemStatus(launchAtLoginManager_.applyDirectPreference(launchAtLogin_));
}

template <typename T, typename Action>
void AppSettings::assign(T& field, T value, const char* property, Action changeAction) {
    emit objectWillChange();
    field = std::move(value);
    changeAction();
    emit settingChanged(QString::fromLatin1(property));
}

void AppSettings::setSelectedSoundPackID(std::string id) {
    assign(selectedSoundPackID_, std::move(id), "selectedSoundPackID", [this] {
        defaults_.setString(kSelectedSoundPackID, selectedSoundPackID_);
        notifications_.post(NotificationName::soundPackChanged);
    });
}

void AppSettings::setVolume(double volume) {
    assign(volume_, volume, "volume", [this] { defaults_.setDouble(kVolume, volume_); });
}

void AppSettings::setLaunchAtLogin(bool launch) {
    assign(launchAtLogin_, launch, "launchAtLogin",
           [this] { defaults_.setBool(kLaunchAtLogin, launchAtLogin_); });
}

void AppSettings::setLaunchAtLoginSystemStatus(LaunchAtLoginManager::DirectStatus status) {
    assign(launchAtLoginSystemStatus_, status, "launchAtLoginSystemStatus", [] {});
}

void AppSettings::setIsTavikEnabled(bool enabled) {
    assign(isTavikEnabled_, enabled, "isTavikEnabled",
           [this] { defaults_.setBool(kIsTavikEnabled, isTavikEnabled_); });
}

void AppSettings::setShowAppNameInMenuBar(bool show) {
    assign(showAppNameInMenuBar_, show, "showAppNameInMenuBar", [this] {
        defaults_.setBool(kShowAppNameInMenuBar, showAppNameInMenuBar_);
        notifications_.post(NotificationName::menuBarAppearanceChanged);
    });
}

void AppSettings::setMenuBarIconOpacity(double opacity) {
    assign(menuBarIconOpacity_, opacity, "menuBarIconOpacity", [this] {
        defaults_.setDouble(kMenuBarIconOpacity, menuBarIconOpacity_);
        notifications_.post(NotificationName::menuBarAppearanceChanged);
    });
}

void AppSettings::setOutputDevice(std::string device) {
    assign(outputDevice_, std::move(device), "outputDevice",
           [this] { defaults_.setString(kOutputDevice, outputDevice_); });
}

void AppSettings::setAppAppearance(AppAppearance appearance) {
    assign(appAppearance_, appearance, "appAppearance", [this] {
        defaults_.setString(kAppAppearance, std::string(rawValue(appAppearance_)));
        applyAppearance();
    });
}

void AppSettings::setAppLanguage(AppLanguage language) {
    assign(appLanguage_, language, "appLanguage", [this] {
        defaults_.setString(kAppLanguage, std::string(rawValue(appLanguage_)));
        languageManager_().setLanguage(appLanguage_);
    });
}

void AppSettings::setIsBackgroundModeEnabled(bool enabled) {
    assign(isBackgroundModeEnabled_, enabled, "isBackgroundModeEnabled",
           [this] { defaults_.setBool(kIsBackgroundModeEnabled, isBackgroundModeEnabled_); });
}

std::optional<std::string> AppSettings::globalHotkey() const {
    return defaults_.string(kGlobalHotkey);
}

void AppSettings::setGlobalHotkey(const std::optional<std::string>& hotkey) {
    if (hotkey) {
        defaults_.setString(kGlobalHotkey, *hotkey);
        notifications_.post(NotificationName::typingHotkeyChanged, QString::fromStdString(*hotkey));
    } else {
        defaults_.remove(kGlobalHotkey);
        notifications_.post(NotificationName::typingHotkeyChanged);
    }
}

void AppSettings::applyAppearance() {
    // Queued: the switch happens once the current main-thread work has returned. A
    // switch still queued when this object goes away is dropped.
    QMetaObject::invokeMethod(
        this, [this] { applyAppearance_(appAppearance_); }, Qt::QueuedConnection);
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
