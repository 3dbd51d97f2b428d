// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BuildConfig.h"
#include "analytics/AnalyticsClient.h"
#include "analytics/AnalyticsService.h"
#include "app/AppComponents.h"
#include "platform/DesktopShell.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferencesStore.h"
#include "platform/RunningApplicationsProvider.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "platform/offline/OfflineAudioBackend.h"
#include "services/AppSettings.h"
#include "services/AudioDeviceManager.h"
#include "services/AudioEngine.h"
#include "services/BackgroundModeDetector.h"
#include "services/HotkeyManager.h"
#include "services/KeyboardMonitor.h"
#include "services/LanguageManager.h"
#include "services/LaunchAtLoginManager.h"
#include "services/SoundPackLoader.h"
#include "services/UpdateChecker.h"
#include "support/FakeFeedFetches.h"
#include "support/FakeSystemLanguages.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavik::test {

// A desktop that records what it was asked to do.
class RecordingShell final : public DesktopShell {
public:
    int runAlert(const Alert& alert) override {
        alerts.push_back(alert);
        if (!choices.empty()) {
            const int choice = choices.front();
            choices.pop_front();
            return choice;
        }
        return nextChoice;
    }
    bool openUrl(const QUrl& url) override {
        openedUrls.push_back(url);
        return canOpenUrls;
    }
    void activateApplication() override { ++activations; }
    void terminate(int exitCode) override {
        ++terminations;
        exitCodes.push_back(exitCode);
    }

    std::vector<Alert> alerts;
    std::vector<QUrl> openedUrls;
    // The answers to the next alerts, in order; then nextChoice for every later one.
    std::deque<int> choices;
    int nextChoice = 1;
    bool canOpenUrls = true; // false: no browser is installed
    int activations = 0;
    int terminations = 0;
    std::vector<int> exitCodes;
};

// A usage-events client that keeps every event.
class RecordingAnalytics final : public AnalyticsClient {
public:
    using Event = std::pair<std::string, EventParameters>;
    void logEvent(const std::string& name, const EventParameters& parameters) override;
    int count(const std::string& name) const;
    // The events called `name`, oldest first.
    std::vector<EventParameters> named(const std::string& name) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// The running applications background mode sees: none until a test adds some.
class FakeRunningApplications final : public RunningApplicationsProvider {
public:
    const std::vector<RunningApplication>& runningApplications() override { return applications; }
    std::optional<std::string> localizedName(const RunningApplication&) override {
        return std::nullopt;
    }

    std::vector<RunningApplication> applications;
};

// The engines of fake applications prepare a built-in pack once per test process: no
// test changes the build's own packs. A later load of the same pack, in the same format,
// logs what a preparation logs and takes the same sounds; any other pack is prepared
// anew.
PreparedKeySounds prepareSharingBuiltInPacks(const SoundPack& pack, const AudioFormat& format);

// Every component of the application on fakes: offline audio, a fake keyboard, fake
// output devices, a temporary preferences file and autostart folder, the build's own
// string tables, and a clock the test moves. Components are created on first use, as in
// the application.
class FakeApplication {
public:
    FakeApplication();
    ~FakeApplication();

    AppComponents components();

    AppSettings& settings();
    HotkeyManager& hotkeys();
    LanguageManager& language();
    AudioEngine& engine();
    // The engine's output, which a test renders to hear what plays; created with the engine.
    OfflineAudioBackend& audioOutput();

    // Seeds the preferences before the settings are created, or reads them as the next
    // run would, with what the settings' store still has waiting written first.
    PreferencesStore preferences() const;
    // Drops the settings and the language manager, so that the next use reads the
    // preferences again, as a new run would.
    void forgetSettings();
    // Drops the hotkey manager, which holds a subscription to the key source.
    void forgetHotkeys() { hotkeys_.reset(); }

    QTemporaryDir temp;
    std::filesystem::path preferencesPath;
    std::filesystem::path autostartEntry;
    NotificationCenter notifications;
    RecordingShell shell;
    std::shared_ptr<RecordingAnalytics> events = std::make_shared<RecordingAnalytics>();
    AnalyticsService analytics;
    SoundPackLoader loader;
    OutputDeviceList outputDevices{true, true, {}, std::nullopt};
    AudioDeviceManager devices{[this] { return outputDevices; }};
    // Key capture, background mode, the hotkey, the delegate and the update checker all
    // run on it.
    ManualClock clock;
    FakeKeyEventSource keySource;
    FakeInputAccess access;
    KeyboardMonitor keyboard{keySource, access, notifications, clock};
    FakeRunningApplications* runningApplications = new FakeRunningApplications; // background's
    BackgroundModeDetector background{std::unique_ptr<FakeRunningApplications>(runningApplications),
                                      clock};
    FakeSystemLanguages systemLanguages;
    std::unique_ptr<LaunchAtLoginManager> launchAtLogin;
    FakeFetches fetches;
    UpdateChecker updates{{notifications, fetches.factory(), clock, "release.tavik.test",
                           build::kVersion, build::kBuildNumber}};

private:
    std::unique_ptr<PreferencesStore> store_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LanguageManager> language_;
    std::unique_ptr<HotkeyManager> hotkeys_;
    std::unique_ptr<AudioEngine> engine_;
    OfflineAudioBackend* audioOutput_ = nullptr;
};

} // namespace tavik::test
