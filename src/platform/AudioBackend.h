// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBuffer.h"
#include "platform/PcmSound.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavik {

// A failure to start the audio output; what() is the description that gets logged.
class AudioBackendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One output device as the platform lists it.
struct OutputDevice {
    std::uint32_t number = 0; // stable and never 0
    std::string name;         // the name shown to the user
    bool hasOutput = false;

    bool operator==(const OutputDevice&) const = default;
};

// The platform's output devices and which one is the default.
struct OutputDeviceList {
    bool reachable = false; // the device list could be asked for
    bool listed = false;    // and read
    std::vector<OutputDevice> devices;
    std::optional<std::uint32_t> defaultDevice;
};

// The playback engine's view of the platform audio graph: player voices mixed into one
// output, started and stopped as a whole, routed to an output device.
//
// Threads: the graph operations (attachVoice, start, stop, outputFormat and the device
// operations) are called from the engine's setup queue, and now and then from the main
// thread; implementations serialise them. isRunning() and the voice commands are called
// on the main thread for every key press: they never block on the audio thread.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Creates a player voice connected to the mixer; returns its number, or -1.
    virtual int attachVoice() = 0;
    // The output's rate and channels: every sound handed to scheduleBuffer has its rate
    // and its channel count or one channel. It stays fixed for the life of the backend,
    // so prepared sounds remain playable across restarts.
    virtual AudioFormat outputFormat() = 0;

    // Throws AudioBackendError when the output cannot be started.
    virtual void start() = 0;
    // Stops the output and silences every voice. Safe to call when already stopped.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Voice commands: see VoiceMixer.
    virtual void stopVoice(int voice) = 0;
    virtual void setVoiceVolume(int voice, float volume) = 0;
    virtual void scheduleBuffer(int voice, std::shared_ptr<const PcmSound> buffer) = 0;
    virtual void setVoicePlaybackRate(int voice, float rate) = 0;
    virtual bool isVoicePlaying(int voice) const = 0;
    virtual void playVoice(int voice) = 0;

    // Routes the output to the device with that number; 0 follows the system default.
    // Returns 0 on success, otherwise the platform's error number.
    virtual int setCurrentDevice(std::uint32_t device) = 0;
    // The number of the system's default output device, or none when it cannot be read.
    virtual std::optional<std::uint32_t> defaultDeviceNumber() = 0;
    // `listener` is called, on a platform thread, whenever the system's default output
    // device changes; an empty function removes it. Returns 0 or the platform's error.
    virtual int setDefaultDeviceListener(std::function<void()> listener) = 0;
};

} // namespace tavik
