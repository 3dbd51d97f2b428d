// SPDX-License-Identifier: GPL-3.0-or-later
#include "analytics/AnalyticsService.h"

#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

struct Event {
    std::string name;
    EventParameters parameters;
};

class RecordingClient : public AnalyticsClient {
public:
    void logEvent(const std::string& name, const EventParameters& parameters) override {
        std::lock_guard lock(mutex);
        events.push_back({name, parameters});
    }
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const auto& event : events)
            result.push_back(event.name);
        return result;
    }

    std::mutex mutex;
    std::vector<Event> events;
};

// 2026-03-14 10:59:59 UTC.
constexpr std::int64_t kBeforeEleven = 1773485999;

class AnalyticsServiceTest : public testing::Test {
protected:
    AnalyticsServiceTest()
        : service([this] {
              return std::chrono::system_clock::time_point(std::chrono::seconds(now.load()));
          }) {
        service.configure(client);
    }

    // The parameters of the only event sent, without the defaults.
    EventParameters ownParameters(std::size_t index = 0) {
        auto parameters = client->events.at(index).parameters;
        for (const char* key :
             {"target_platform", "measurement_version", "distribution_channel", "release_revision"})
            parameters.erase(key);
        return parameters;
    }

    std::atomic<std::int64_t> now = kBeforeEleven;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    AnalyticsService service;
};

TEST_F(AnalyticsServiceTest, AddsTheDefaultParametersAndTheyWin) {
    service.logEvent("custom", {{"target_platform", std::string("macos")},
                                {"release_revision", std::int64_t{7}},
                                {"kept", 1.5}});

    ASSERT_EQ(client->events.size(), 1u);
    EXPECT_EQ(client->events[0].name, "custom");
    EXPECT_THAT(client->events[0].parameters,
                ElementsAre(Pair("distribution_channel", EventValue(std::string("direct"))),
                            Pair("kept", EventValue(1.5)),
                            Pair("measurement_version", EventValue(std::string("desktop_v1"))),
                            Pair("release_revision", EventValue(std::string("2026-10-11.1"))),
                            Pair("target_platform", EventValue(std::string("linux")))));
}

TEST_F(AnalyticsServiceTest, DropsEventsWithoutAClient) {
    service.configure(nullptr);
    service.trackAppLaunch();
    service.trackActualTyping(true);
    EXPECT_THAT(client->events, IsEmpty());
}

TEST_F(AnalyticsServiceTest, SendsAppActiveOncePerUtcHour) {
    service.trackActualTyping(true); // 10:59:59
    for (int i = 0; i < 1000; ++i)
        service.trackActualTyping(true);
    now = kBeforeEleven + 1; // 11:00:00
    service.trackActualTyping(true);
    service.trackActualTyping(true);
    now = kBeforeEleven + 3600; // 11:59:59
    service.trackActualTyping(true);
    now = kBeforeEleven - 1800; // the clock set back into an earlier hour
    service.trackActualTyping(true);

    EXPECT_THAT(client->names(), ElementsAre("app_active", "app_active", "app_active"));
    EXPECT_THAT(ownParameters(), IsEmpty());
}

TEST_F(AnalyticsServiceTest, KeyUpsNeverCount) {
    service.trackActualTyping(false);
    service.trackFirstKeyPress();
    EXPECT_THAT(client->names(), ElementsAre("first_key_press"));
}

TEST_F(AnalyticsServiceTest, RacingKeyDownsSendOneAppActive) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 2000; ++i) {
                service.trackActualTyping(true);
                service.trackFirstKeyPress();
            }
        });
    threads.clear();

    EXPECT_THAT(client->names(), testing::UnorderedElementsAre("app_active", "first_key_press"));
}

TEST_F(AnalyticsServiceTest, HourIndexRoundsTowardZero) {
    using std::chrono::system_clock;
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0},
        {3599, 0},
        {3600, 1},
        {kBeforeEleven, 492634},
        {kBeforeEleven + 1, 492635},
        {-1, 0},
        {-3599, 0},
        {-3600, -1},
        {-3601, -1},
    };
    for (const auto& [seconds, hour] : cases)
        EXPECT_EQ(
            AnalyticsService::hourIndex(system_clock::time_point(std::chrono::seconds(seconds))),
            hour)
            << seconds;
    EXPECT_EQ(AnalyticsService::hourIndex(system_clock::time_point(-500ms)), 0);
}

TEST_F(AnalyticsServiceTest, VolumePercentRoundsHalvesAwayFromZero) {
    const std::pair<double, std::int64_t> cases[] = {
        {0.675, 68}, {0.005, 1}, {0.004, 0}, {0.6, 60}, {0.125, 13}, {0.0, 0}, {1.0, 100},
    };
    for (const auto& [volume, percent] : cases)
        EXPECT_EQ(AnalyticsService::volumePercent(volume), percent) << volume;
}

TEST_F(AnalyticsServiceTest, EachOperationSendsItsEventAndParameters) {
    using S = std::string;
    using I = std::int64_t;
    const struct {
        std::function<void(AnalyticsService&)> call;
        std::string name;
        EventParameters parameters;
    } cases[] = {
        {[](auto& s) { s.trackAppLaunch(); }, "app_launch", {}},
        {[](auto& s) { s.trackAppTermination(); }, "app_termination", {}},
        {[](auto& s) { s.trackSettingsOpened(); }, "settings_opened", {}},
        {[](auto& s) { s.trackScreenView("settings_audio", "AudioSettingsView"); },
         "screen_view",
         {{"screen_name", S("settings_audio")}, {"screen_class", S("AudioSettingsView")}}},
        {[](auto& s) { s.trackSoundPackSelected("cherrymx-blue", "menu"); },
         "sound_pack_selected",
         {{"sound_pack_id", S("cherrymx-blue")}, {"source", S("menu")}}},
        {[](auto& s) { s.trackVolumeChanged(0.675, "settings"); },
         "volume_changed",
         {{"volume", 0.675}, {"volume_percent", I{68}}, {"source", S("settings")}}},
        {[](auto& s) { s.trackLaunchAtLoginChanged(true, "settings"); },
         "launch_at_login_changed",
         {{"enabled", I{1}}, {"source", S("settings")}}},
        {[](auto& s) { s.trackMenuBarAppearanceChanged(false, 0.5); },
         "menu_bar_appearance_changed",
         {{"show_app_name", I{0}}, {"opacity", 0.5}}},
        {[](auto& s) { s.trackOutputDeviceChanged(true); },
         "output_device_changed",
         {{"device_type", S("system_default")}, {"is_system_default", I{1}}}},
        {[](auto& s) { s.trackOutputDeviceChanged(false); },
         "output_device_changed",
         {{"device_type", S("specific_device")}, {"is_system_default", I{0}}}},
        {[](auto& s) { s.trackTavikToggle(false); }, "tavik_toggle", {{"enabled", I{0}}}},
        {[](auto& s) { s.trackBackgroundModeToggle(true); },
         "background_mode_toggle",
         {{"enabled", I{1}}}},
        {[](auto& s) { s.trackKeyReleaseSoundsToggle(true); },
         "key_release_sounds_toggle",
         {{"enabled", I{1}}}},
        {[](auto& s) { s.trackVaryKeystrokesToggle(false); },
         "vary_keystrokes_toggle",
         {{"enabled", I{0}}}},
        {[](auto& s) { s.trackAppearanceChanged("Dark"); },
         "appearance_changed",
         {{"appearance", S("Dark")}}},
        {[](auto& s) { s.trackLanguageChanged("zh-Hans"); },
         "language_changed",
         {{"language", S("zh-Hans")}}},
        {[](auto& s) { s.trackHotkeyConfigured("⌃⌥T"); }, "hotkey_configured", {}},
        {[](auto& s) { s.trackUpdateAvailable("1.0.0", "1.1.0"); },
         "update_available",
         {{"current_version", S("1.0.0")}, {"latest_version", S("1.1.0")}}},
        {[](auto& s) { s.trackUpdateAction("open_direct_download", "1.1.0 (42)"); },
         "update_action",
         {{"action", S("open_direct_download")}, {"latest_version", S("1.1.0 (42)")}}},
        {[](auto& s) { s.trackUpdateAction("open_direct_download", std::nullopt); },
         "update_action",
         {{"action", S("open_direct_download")}}},
        {[](auto& s) { s.trackPermissionRequest("welcome_dialog"); },
         "permission_request",
         {{"source", S("welcome_dialog")}}},
        {[](auto& s) { s.trackPermissionGranted("polling"); },
         "permission_granted",
         {{"source", S("polling")}}},
        {[](auto& s) { s.trackPermissionDenied("permission_menu"); },
         "permission_denied",
         {{"source", S("permission_menu")}}},
        {[](auto& s) { s.trackPermissionRevoked("system"); },
         "permission_revoked",
         {{"source", S("system")}}},
        {[](auto& s) { s.trackPermissionRestored("system"); },
         "permission_restored",
         {{"source", S("system")}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].call(service);
        ASSERT_EQ(client->events.size(), i + 1) << cases[i].name;
        EXPECT_EQ(client->events[i].name, cases[i].name);
        EXPECT_EQ(ownParameters(i), cases[i].parameters) << cases[i].name;
        EXPECT_EQ(client->events[i].parameters.at("target_platform"), EventValue(S("linux")));
    }
}

TEST_F(AnalyticsServiceTest, FirstKeyPressIsSentOncePerRun) {
    service.trackFirstKeyPress();
    service.trackFirstKeyPress();
    EXPECT_THAT(client->names(), ElementsAre("first_key_press"));

    AnalyticsService nextRun;
    nextRun.configure(client);
    nextRun.trackFirstKeyPress();
    EXPECT_THAT(client->names(), ElementsAre("first_key_press", "first_key_press"));
}

TEST(AnalyticsServiceConfigurationTest, KeepsEventsOnlyWhenTheConfigurationExists) {
    QTemporaryDir temp;
    const fs::path root = temp.path().toStdString();
    const auto resources = root / "share";
    const auto state = root / "state";
    fs::create_directories(resources);

    AnalyticsService unconfigured;
    EXPECT_FALSE(unconfigured.configureFromResources(std::nullopt, state));
    EXPECT_FALSE(unconfigured.configureFromResources(resources, state));
    unconfigured.trackAppLaunch();
    EXPECT_FALSE(fs::exists(state));

    std::ofstream(resources / "analytics.json") << R"({"enabled": true})";
    {
        AnalyticsService configured;
        EXPECT_TRUE(configured.configureFromResources(resources, state));
        configured.trackAppLaunch();
    } // the journal writes what is queued as it closes

    std::ifstream journal(state / "usage-events.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(journal, line));
    const auto event = nlohmann::json::parse(line);
    EXPECT_EQ(event["event"], "app_launch");
    EXPECT_EQ(event["parameters"]["target_platform"], "linux");
    EXPECT_FALSE(std::getline(journal, line));
}

} // namespace
} // namespace tavik
