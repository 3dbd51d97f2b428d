// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBackend.h"
#include "platform/VoiceMixer.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavik {

// An audio backend without a device: the mix is rendered into memory when asked for,
// by the same mixer and in the same way as the sound servers' output (commands take
// effect at the first frame not yet rendered). Tests and benchmarks use it, and tools
// that need the output format without sound.
// Tests can also make it fail: switch its running state off, make start() fail, hold
// start() while they look at what happens meanwhile, and declare output devices.
class OfflineAudioBackend : public AudioBackend {
public:
    static constexpr AudioFormat defaultFormat{48000, 2};
    // The error number setCurrentDevice returns for a device that does not exist.
    static constexpr int noSuchDevice = 5;

    explicit OfflineAudioBackend(AudioFormat format = defaultFormat);

    int attachVoice() override;
    AudioFormat outputFormat() override { return format_; }
    void start() override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }
    void stopVoice(int voice) override { mixer_.stopVoice(voice); }
    void setVoiceVolume(int voice, float volume) override { mixer_.setVoiceVolume(voice, volume); }
    void scheduleBuffer(int voice, std::shared_ptr<const PcmSound> buffer) override {
        mixer_.scheduleBuffer(voice, std::move(buffer));
    }
    void setVoicePlaybackRate(int voice, float rate) override {
        mixer_.setVoicePlaybackRate(voice, rate);
    }
    bool isVoicePlaying(int voice) const override { return mixer_.isVoicePlaying(voice); }
    void playVoice(int voice) override { mixer_.playVoice(voice); }
    int setCurrentDevice(std::uint32_t device) override;
    std::optional<std::uint32_t> defaultDeviceNumber() override;
    int setDefaultDeviceListener(std::function<void()> listener) override;

    // Renders `frames` interleaved frames of the mix, running or not. Call from one
    // thread at a time; that thread plays the part of the audio thread.
    std::vector<float> render(std::uint32_t frames);
    void render(float* interleaved, std::uint32_t frames);
    // What a voice holds; on the rendering thread only.
    VoiceMixer::VoiceState voiceState(int voice) const {
        return mixer_.voiceState(voice, rendered_);
    }

    // Test controls.
    // Switches the running state, as when the device goes away; nothing is reset.
    void setRunning(bool running) { running_.store(running); }
    // While set, start() throws AudioBackendError with this description.
    void setStartFailure(std::optional<std::string> description);
    // Called at the beginning of every start(), on the thread that starts.
    void setStartHook(std::function<void()> hook);
    // The devices that exist (besides 0, the default) and which one is the default;
    // a default of none makes defaultDeviceNumber() fail.
    void setDevices(std::set<std::uint32_t> devices, std::optional<std::uint32_t> defaultDevice);
    // start() fails while the output is routed to one of these devices.
    void setFailingDevices(std::set<std::uint32_t> devices);
    std::uint32_t currentDevice() const;
    int startCount() const;
    // Calls the default-device listener, as the platform does when the default changes.
    void announceDefaultDeviceChange();

private:
    const AudioFormat format_;
    VoiceMixer mixer_;
    std::atomic<bool> running_{false};
    std::uint64_t rendered_ = 0; // frames rendered so far, on the rendering thread

    mutable std::mutex mutex_;
    std::optional<std::string> startFailure_;
    std::function<void()> startHook_;
    std::set<std::uint32_t> devices_;
    std::optional<std::uint32_t> defaultDevice_;
    std::set<std::uint32_t> failingDevices_;
    std::uint32_t currentDevice_ = 0;
    int startCount_ = 0;
    std::function<void()> listener_;
};

} // namespace tavik
