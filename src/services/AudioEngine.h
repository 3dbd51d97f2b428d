// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/OutputDevice.h"
#include "models/SoundPack.h"
#include "platform/AudioBackend.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "services/KeySoundPreparation.h"
#include "services/KeystrokeVariation.h"

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tavik {

class NotificationCenter;

// Plays the key sounds: ten voices in strict rotation over one audio output, the
// prepared sounds of the selected pack, master volume and background multiplier,
// restarts of a stopped output, and the choice of output device.
//
// Threads: playKeySound, setVolume, setBackgroundModeMultiplier, isHealthy and
// loadSoundPack are called on the main thread; loadSoundPack waits while the setup queue
// prepares the pack. Graph set-up, preparation, restarts and device switches run on the
// serial setup queue. A key press takes short locks that the audio thread never takes
// (the engine's state lock to find the sound, then the mixer's control lock once per voice
// command, six in all) and never allocates, decodes or waits on the audio thread.
class AudioEngine {
public:
    static constexpr int maxConcurrentSounds = 10;
    static constexpr const char* setupQueueLabel = "com.tavik.audioengine.setup";
    static constexpr const char* systemDefaultDeviceID = kSystemDefaultOutputDevice;
    // Delays, measured on the engine's clock: a switch to a device that does not play
    // returns to the system default after the first; the output rests for the second
    // between stop and switch; a failed restart after a switch is tried again after
    // the third.
    static constexpr std::chrono::milliseconds outputDeviceFallbackDelay{2000};
    static constexpr std::chrono::milliseconds deviceSwitchPause{50};
    static constexpr std::chrono::milliseconds restartRetryDelay{100};

    // The instance of the application, on the platform's audio output.
    static AudioEngine& shared();

    // Turns a pack into its key sounds, on the setup queue.
    using Preparation = std::function<PreparedKeySounds(const SoundPack&, const AudioFormat&)>;
    static PreparedKeySounds prepareAnew(const SoundPack& pack, const AudioFormat& format) {
        return KeySoundPreparation::prepare(pack, format);
    }

    // Sets up the voices and starts the output asynchronously on the setup queue. The
    // fallback to the default device is posted on `notifications`. `preparation` is
    // KeySoundPreparation's, unless tests share prepared packs between engines.
    AudioEngine(std::unique_ptr<AudioBackend> backend, NotificationCenter& notifications,
                Clock& clock = Clock::system(), Preparation preparation = prepareAnew);
    // Stops the setup queue, then runs stop().
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Prepares the pack's key sounds and makes them current; blocks until done. Throws
    // what the preparation throws, leaving the previous pack in place.
    void loadSoundPack(const SoundPack& pack);
    // One key event. A press plays the key's sound on the next voice; a release plays the
    // key's release sound ("<code>-up") the same way when release sounds are on and the
    // pack has one, and is silent otherwise. A stopped output is restarted instead of
    // playing.
    void playKeySound(std::string_view keyCode, bool isKeyDown);
    // Both off until set: releases are silent and every sound plays as prepared.
    void setPlayKeyReleaseSounds(bool play);
    // Each sound then plays at a slightly different rate and level (KeystrokeVariation).
    void setVaryKeystrokes(bool vary);
    bool playsKeyReleaseSounds() const { return playKeyReleaseSounds_; }
    bool variesKeystrokes() const { return varyKeystrokes_; }
    // Master volume, limited to [0, 1].
    void setVolume(double volume);
    // "System Default" or a decimal device number; the switch runs on the setup queue.
    void setOutputDevice(const std::string& deviceID);
    // Background-mode factor, limited to [0, 1].
    void setBackgroundModeMultiplier(float multiplier);
    // The output runs, the voices exist and at least one key sound is prepared.
    bool isHealthy() const;
    // Stops all playback and the output and removes the default-device listener. Safe
    // to call twice.
    void stop();
    // Runs stop() on the setup queue, after the work queued before it, then `done` on
    // the main thread unless `context` (a main-thread object) is gone by then.
    void stopAsync(std::function<void()> done, QObject* context);

    // The current pack, if any.
    std::optional<SoundPack> currentSoundPack() const;

private:
    void setupAudioEngine();
    void setupPulseAudioDeviceListener();
    void handleAudioDeviceChange();
    // Logs a key missing from the pack once per pack load when `logMissing` is set.
    std::optional<PreparedKeySound> preparedSound(std::string_view keyCode, bool logMissing = true);
    void playReleaseSound(std::string_view keyCode);
    void playPreparedKeySound(const std::shared_ptr<const PcmSound>& buffer, float outputGain);
    void applyVolumeToPlayingVoices();
    void restartAudioEngine();
    void configureOutputDevice(std::optional<std::uint32_t> device);
    std::size_t preparedKeyCount() const;

    std::unique_ptr<AudioBackend> audioEngine_;
    NotificationCenter& notifications_;
    Clock& clock_;
    const Preparation preparation_;

    mutable std::mutex stateLock_;
    std::shared_ptr<const PreparedKeySounds> preparedKeySounds_; // under stateLock_
    std::optional<SoundPack> currentSoundPack_;                  // under stateLock_
    std::set<std::string, std::less<>> loggedMissingKeys_;       // under stateLock_

    // Filled once by the set-up task; the count is published after the voices exist.
    std::array<int, maxConcurrentSounds> playerNodePool_{};
    std::atomic<int> playerNodeCount_{0};

    // Main thread only, except that the set-up task on the setup queue writes the first
    // gains before it publishes playerNodeCount_.
    int currentNodeIndex_ = 0;
    std::array<float, maxConcurrentSounds> playerNodeOutputGains_{};
    float _masterVolume = 0.7f;
    float _backgroundModeMultiplier = 1.0f;
    bool playKeyReleaseSounds_ = false;
    bool varyKeystrokes_ = false;
    KeystrokeVariation keystrokeVariation_;

    std::mutex restartLock_;
    bool isRestarting_ = false; // under restartLock_
    // A restart has failed and none has succeeded since: one outage, logged once.
    std::atomic<bool> restartFailing_{false};

    bool listenerRegistered_ = false;
    int outputDeviceSwitchGeneration_ = 0; // setup queue only

    // Main-thread work is posted against this object, so none runs after destruction.
    QObject mainContext_;
    SerialQueue setupQueue_{setupQueueLabel, clock_};
};

} // namespace tavik
