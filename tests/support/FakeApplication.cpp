// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeApplication.h"

#include "TestConfig.h"
#include "platform/Log.h"
#include "platform/ResourceLocator.h"
#include "platform/offline/OfflineAudioBackend.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace tavik::test {

namespace fs = std::filesystem;

void RecordingAnalytics::logEvent(const std::string& name, const EventParameters& parameters) {
    // Each member locks mutex_, so events can be logged and read from different threads.
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, parameters);
}

int RecordingAnalytics::count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const Event& event) { return event.first == name; }));
}

std::vector<EventParameters> RecordingAnalytics::named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<EventParameters> result;
    for (const auto& [eventName, parameters] : events_)
        if (eventName == name)
            result.push_back(parameters);
    return result;
}

void RecordingAnalytics::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

PreparedKeySounds prepareSharingBuiltInPacks(const SoundPack& pack, const AudioFormat& format) {
    struct Prepared {
        SoundPack pack;
        AudioFormat format;
        PreparedKeySounds sounds;
    };
    // These statics are shared by every FakeApplication in the process. The mutex guards the map
    // of prepared built-in packs, keyed by pack folder.
    static std::mutex mutex;
    static std::map<fs::path, Prepared> builtIn;

    // Only packs directly inside the build's SoundPacks folder are shared; any other pack is
    // prepared anew on each call.
    if (pack.directoryPath.parent_path() != fs::path(kBuildShareDir) / "SoundPacks")
        return KeySoundPreparation::prepare(pack, format);
    std::lock_guard lock(mutex);
    const auto found = builtIn.find(pack.directoryPath);
    // A cached entry is reused only when both the pack and the format are equal. Otherwise the
    // pack is prepared again below.
    if (found != builtIn.end() && found->second.pack == pack && found->second.format == format) {
        // The same lines a fresh preparation prints are repeated here, so log output does not
        // depend on whether the cache was hit.
        logLine(pack.config.keyDefineType == "single" ? "🔄 Preparing single-file sound pack..."
                                                      : "🔄 Preparing multi-file sound pack...");
        KeySoundPreparation::printPreparedSummary(found->second.sounds, format);
        return found->second.sounds;
    }
    auto sounds = KeySoundPreparation::prepare(pack, format);
    // insert_or_assign replaces an entry whose pack or format no longer matches.
    builtIn.insert_or_assign(pack.directoryPath, Prepared{pack, format, sounds});
    return sounds;
}

FakeApplication::FakeApplication() {
    // Resources are looked up in the build's share folder before any component is made. The
    // destructor removes this override.
    ResourceLocator::setOverride(kBuildShareDir);
    systemLanguages.languages = {"en-US"};
    // The preferences file and autostart entry live in the temporary folder, which is removed with
    // this object.
    preferencesPath = fs::path(temp.path().toStdString()) / "preferences.json";
    autostartEntry = fs::path(temp.path().toStdString()) / "autostart" / "tavik.desktop";
    launchAtLogin = std::make_unique<LaunchAtLoginManager>(autostartEntry, "/usr/bin/tavik");
    // Usage events go to the recording client, which tests query through events.
    analytics.configure(events);
}

FakeApplication::~FakeApplication() {
    // The hotkey manager is dropped explicitly first, releasing its key-source subscription,
    // before the resource override is cleared.
    hotkeys_.reset();
    ResourceLocator::clearOverride();
}

AppComponents FakeApplication::components() {
    AppComponents c;
    // The getters capture this and call the lazy accessors, so building AppComponents creates
    // nothing yet. The FakeApplication must outlive every copy of them.
    c.loader = [this]() -> SoundPackLoader& { return loader; };
    c.engine = [this]() -> AudioEngine& { return engine(); };
    c.devices = [this]() -> AudioDeviceManager& { return devices; };
    c.keyboard = [this]() -> KeyboardMonitor& { return keyboard; };
    c.hotkeys = [this]() -> HotkeyManager& { return hotkeys(); };
    c.settings = [this]() -> AppSettings& { return settings(); };
    c.background = [this]() -> BackgroundModeDetector& { return background; };
    c.analytics = [this]() -> AnalyticsService& { return analytics; };
    c.language = [this]() -> LanguageManager& { return language(); };
    c.launchAtLogin = [this]() -> LaunchAtLoginManager& { return *launchAtLogin; };
    c.notifications = &notifications;
    c.shell = &shell;
    c.systemLanguages = &systemLanguages;
    c.clock = &clock;
    c.updates = [this]() -> UpdateChecker& { return updates; };
    // This does nothing until settings or language has created the store.
    c.flushPreferences = [this] {
        if (store_)
            store_->flush();
    };
    return c;
}

PreferencesStore FakeApplication::preferences() const {
    // Pending writes are flushed first, so the fresh store reads what the settings have saved.
    // Before any settings exist, the returned store can seed the file.
    if (store_)
        store_->flush();
    return PreferencesStore(preferencesPath);
}

AppSettings& FakeApplication::settings() {
    if (!settings_) {
        // One store is shared by settings and language, created by whichever of them is first
        // used.
        if (!store_)
            store_ = std::make_unique<PreferencesStore>(preferencesPath, clock);
        settings_ = std::make_unique<AppSettings>(AppSettings::Services{
            *store_, notifications,
            [this](AppLanguage appLanguage) { language().setLanguage(appLanguage); },
            [this](bool launch) { return launchAtLogin->applyDirectPreference(launch); },
            [](AppAppearance) {}});
    }
    return *settings_;
}

void FakeApplication::forgetSettings() {
    // Settings and language hold references into *store_, so they are dropped before the store.
    settings_.reset();
    language_.reset();
    store_.reset();
}

HotkeyManager& FakeApplication::hotkeys() {
    if (!hotkeys_)
        hotkeys_ = std::make_unique<HotkeyManager>(
            keySource, access, notifications, [this] { return settings().globalHotkey(); }, clock);
    return *hotkeys_;
}

LanguageManager& FakeApplication::language() {
    if (!language_) {
        if (!store_)
            store_ = std::make_unique<PreferencesStore>(preferencesPath, clock);
        language_ = std::make_unique<LanguageManager>(
            *store_, systemLanguages, fs::path(kBuildShareDir) / "locale", notifications);
    }
    return *language_;
}

AudioEngine& FakeApplication::engine() {
    if (!engine_) {
        auto output = std::make_unique<OfflineAudioBackend>();
        // The raw pointer is kept before ownership moves into the engine; audioOutput returns it.
        audioOutput_ = output.get();
        // The engine is given the system clock rather than the manual one. It prepares packs
        // through the shared cache above.
        engine_ = std::make_unique<AudioEngine>(std::move(output), notifications, Clock::system(),
                                                prepareSharingBuiltInPacks);
    }
    return *engine_;
}

OfflineAudioBackend& FakeApplication::audioOutput() {
    // Creating the engine here ensures audioOutput_ is set before it is dereferenced.
    engine();
    return *audioOutput_;
}

} // namespace tavik::test
