// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/SoundPack.h"
#include "services/AudioDeviceManager.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace tavik {

class AnalyticsService;
class AppSettings;
class AudioEngine;
class BackgroundModeDetector;
class LanguageManager;
class SoundPackLoader;

// The Audio tab: sound pack, volume, key release sounds, varied keystrokes, background
// mode and output device. Each control
// writes its setting; the tab then applies the change to the engine or the background
// watcher and reports it. It follows the settings, not its own controls, so a change made
// from the tray menu while the tab is open runs the same handlers.
//
// Built anew each time the tab is shown; building it is showing it. Main thread only.
class AudioSettingsView : public QWidget {
    Q_OBJECT
public:
    // What the tab uses, each reached when it is first needed.
    struct Components {
        std::function<AppSettings&()> settings;
        std::function<LanguageManager&()> language;
        std::function<AnalyticsService&()> analytics;
        std::function<SoundPackLoader&()> loader;
        std::function<AudioEngine&()> engine;
        std::function<AudioDeviceManager&()> devices;
        std::function<BackgroundModeDetector&()> background;
    };

    explicit AudioSettingsView(Components components, QWidget* parent = nullptr);

    // The symbol of the volume icon for `volume`.
    static std::string_view volumeSymbol(double volume);
    // The on-screen percentage: volume × 100, truncated toward zero.
    static int displayedPercent(double volume);

private:
    void loadSoundPacks();
    void loadAudioDevices();
    void buildPackPicker(QHBoxLayout* row);
    void buildDevicePicker(QHBoxLayout* row);
    void handleSettingChanged(const QString& property);
    void handleSoundPackChanged();
    void handleVolumeChanged();
    void handleBackgroundModeChanged();
    void handleKeyReleaseSoundsChanged();
    void handleVaryKeystrokesChanged();
    QCheckBox* addSwitch(QVBoxLayout* section, std::string_view symbol, const char* labelKey,
                         const char* name, bool checked, void (AppSettings::*set)(bool));
    void handleOutputDeviceChanged();
    void showVolume();
    void toggleBackgroundModeInfo();
    QString text(const char* key) const;
    QString categoryText(const char* category) const;

    Components c_;
    std::vector<std::string> soundPackIDs_;
    std::map<std::string, std::vector<std::pair<std::string, SoundPack>>> categorizedPacks_;
    std::vector<AudioDevice> audioDevices_;
    std::optional<std::int64_t> lastTrackedVolumePercent_;

    // The values the handlers last saw: a handler runs only when its value changed.
    std::string shownSoundPackID_;
    double shownVolume_ = 0;
    bool shownBackgroundMode_ = false;
    bool shownKeyReleaseSounds_ = false;
    bool shownVaryKeystrokes_ = false;
    std::string shownOutputDevice_;

    QComboBox* packPicker_ = nullptr;
    QLabel* volumeIcon_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QLabel* volumePercent_ = nullptr;
    QCheckBox* backgroundSwitch_ = nullptr;
    QCheckBox* keyReleaseSoundsSwitch_ = nullptr;
    QCheckBox* varyKeystrokesSwitch_ = nullptr;
    QToolButton* backgroundInfoButton_ = nullptr;
    QFrame* backgroundInfo_ = nullptr;
    QComboBox* devicePicker_ = nullptr;
};

} // namespace tavik
