// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/AudioEngine.h"

#include "platform/AudioBackendFactory.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationNames.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <charconv>

namespace tavik {
namespace {

// A device number written in decimal, with an optional leading "+".
std::optional<std::uint32_t> parseDeviceNumber(std::string_view text) {
    // The plus is stripped here because std::from_chars rejects a leading "+"; "+7" parses as 7.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Rejects empty text (a lone "+" included), out-of-range numbers, a minus sign and trailing
    // characters: for "12a" parsing stops at 'a', so `end` falls short of the text's end.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

} // namespace

AudioEngine& AudioEngine::shared() {
    // Built on its first call, on the platform backend and the shared notification centre.
    static AudioEngine engine(createPlatformAudioBackend(), NotificationCenter::shared());
    return engine;
}

AudioEngine::AudioEngine(std::unique_ptr<AudioBackend> backend, NotificationCenter& notifications,
                         Clock& clock, Preparation preparation)
    : audioEngine_(std::move(backend)), notifications_(notifications), clock_(clock),
      preparation_(std::move(preparation)) {
    // mainContext_ is moved to the application's thread so that work MainQueue posts against it
    // runs there; without an application object it stays on the constructing thread.
    if (auto* app = QCoreApplication::instance())
        mainContext_.moveToThread(app->thread());
    // Voice set-up and the first start run later on setupQueue_, while the device listener below
    // is registered at once on the calling thread.
    setupAudioEngine();
    setupPulseAudioDeviceListener();
    logLine("✅ Audio device change listener set up (PulseAudio)");
}

AudioEngine::~AudioEngine() {
    setupQueue_.shutDown();
    stop();
}

void AudioEngine::setupAudioEngine() {
    // Voices are attached one at a time; the first negative voice number ends the loop, and
    // playerNodeCount_ keeps the number attached so far.
    setupQueue_.async([this] {
        for (int i = 0; i < maxConcurrentSounds; ++i) {
            const int voice = audioEngine_->attachVoice();
            if (voice < 0)
                break;
            playerNodePool_[i] = voice;
            playerNodeOutputGains_[i] = 1.0f;
            // Published with release after the slot and its gain are written, so a thread that
            // loads the count with acquire sees every slot below it filled.
            playerNodeCount_.store(i + 1, std::memory_order_release);
        }
        // A failed start is only logged; the next key press finds the output stopped and asks for
        // a restart.
        try {
            audioEngine_->start();
            logLine("✅ Audio engine started successfully");
            logLine("🎛️ Audio processing enabled: Noise reduction, compression, clarity "
                    "enhancement");
        } catch (const AudioBackendError& error) {
            logLine("❌ Failed to start audio engine: " + logText(error.what(), kMaxLogErrorBytes));
        }
    });
}

void AudioEngine::setupPulseAudioDeviceListener() {
    // A status of 0 means registered; listenerRegistered_ lets stop() remove the listener only
    // once.
    const int status = audioEngine_->setDefaultDeviceListener([this] {
        // Called on a platform thread: only hand over to the main thread.
        MainQueue::async(&mainContext_, [this] {
            logLine("🔊 PulseAudio: Default output device changed");
            handleAudioDeviceChange();
        });
    });
    if (status == 0) {
        listenerRegistered_ = true;
        logLine("✅ PulseAudio device change listener registered");
    } else {
        logLine("⚠️ Failed to register PulseAudio device listener: " + std::to_string(status));
    }
}

// The stop matters: restartAudioEngine() returns at once while the output still runs, so without
// it no restart would happen.
void AudioEngine::handleAudioDeviceChange() {
    logLine("🔄 Handling audio device change - restarting AudioEngine...");
    if (audioEngine_->isRunning()) {
        audioEngine_->stop();
        logLine("   Stopped current AudioEngine");
    }
    restartAudioEngine();
}

void AudioEngine::loadSoundPack(const SoundPack& pack) {
    PreparedKeySounds prepared;
    // The preparation always runs on setupQueue_: directly when already there, so the queue never
    // waits on itself, and otherwise the caller blocks in sync() until it is done.
    const auto prepare = [&] { prepared = preparation_(pack, audioEngine_->outputFormat()); };
    if (setupQueue_.isCurrent())
        prepare();
    else
        setupQueue_.sync(prepare);

    auto sounds = std::make_shared<const PreparedKeySounds>(std::move(prepared));
    // Release entries are counted apart, so 100 prepared entries with 30 release keys log 70
    // prepared keys and 30 release sounds.
    const auto releases = static_cast<std::size_t>(std::ranges::count_if(
        *sounds, [](const auto& entry) { return isReleaseKey(entry.first); }));
    const std::size_t count = sounds->size() - releases;
    std::optional<SoundPack> packCopy = pack;
    {
        std::lock_guard lock(stateLock_);
        // The swaps put the new pack and sounds in place and leave the old ones in packCopy and
        // sounds; clearing loggedMissingKeys_ makes misses log again for the new pack.
        currentSoundPack_.swap(packCopy);
        preparedKeySounds_.swap(sounds);
        loggedMissingKeys_.clear();
    }
    // The previous pack is released here, outside the lock; voices still sounding keep
    // their own references until they finish.
    sounds.reset();
    logLine("✅ Loaded sound pack: " + logText(pack.config.name));
    logLine("   Prepared keys: " + std::to_string(count));
    if (releases > 0)
        logLine("   Release sounds: " + std::to_string(releases));
}

void AudioEngine::playKeySound(std::string_view keyCode, bool isKeyDown) {
    // When the output is stopped, the first caller takes the restart flag under restartLock_ and
    // starts a restart, and callers meanwhile skip; the key that found it stopped is never played.
    if (!audioEngine_->isRunning()) {
        {
            std::unique_lock lock(restartLock_);
            if (isRestarting_) {
                lock.unlock();
                logLine("⚠️ AudioEngine not running, restart already in progress, skipping "
                        "this playback");
                return;
            }
            isRestarting_ = true;
        }
        // While the output stays down (no server, no sink), the attempts go on quietly
        // after the first failure has been logged.
        if (!restartFailing_.load())
            logLine("⚠️ AudioEngine not running, attempting restart...");
        restartAudioEngine();
        return;
    }
    // A key-up plays only a release sound, and only while release sounds are on.
    if (!isKeyDown) {
        if (playKeyReleaseSounds_)
            playReleaseSound(keyCode);
        return;
    }
    if (const auto sound = preparedSound(keyCode))
        playPreparedKeySound(sound->buffer, sound->outputGain);
}

// Auto-repeat sends presses only, which the key capture drops, so a held key gets one
// release sound, when it is let go. A pack without release sounds stays silent here and
// logs nothing.
void AudioEngine::playReleaseSound(std::string_view keyCode) {
    // Key identifiers are a few digits; the name is built on the stack.
    std::array<char, 32> name;
    // The key code followed by kReleaseKeySuffix must fit in the 32 bytes; a longer name plays
    // nothing.
    if (keyCode.size() + kReleaseKeySuffix.size() > name.size())
        return;
    // The inner copy writes the key code and returns its end, where the outer copy appends the
    // suffix; releaseKey points into `name` and lives only for this call.
    const auto end =
        std::ranges::copy(kReleaseKeySuffix, std::ranges::copy(keyCode, name.begin()).out).out;
    const std::string_view releaseKey(name.data(), static_cast<std::size_t>(end - name.begin()));
    // Passing false keeps a missing release sound out of the log.
    if (const auto sound = preparedSound(releaseKey, false))
        playPreparedKeySound(sound->buffer, sound->outputGain);
}

void AudioEngine::setPlayKeyReleaseSounds(bool play) {
    playKeyReleaseSounds_ = play;
}

void AudioEngine::setVaryKeystrokes(bool vary) {
    varyKeystrokes_ = vary;
}

// The entry is returned by value, so the caller keeps a reference to the buffer after the lock is
// released and a new pack is loaded.
std::optional<PreparedKeySound> AudioEngine::preparedSound(std::string_view keyCode,
                                                           bool logMissing) {
    bool firstMiss = false;
    {
        std::lock_guard lock(stateLock_);
        if (preparedKeySounds_) {
            if (const auto found = preparedKeySounds_->find(keyCode);
                found != preparedKeySounds_->end())
                return found->second;
        }
        // Logged once per key and pack load; the allocation here happens only then.
        if (logMissing && !loggedMissingKeys_.contains(keyCode))
            firstMiss = loggedMissingKeys_.emplace(keyCode).second;
    }
    if (firstMiss)
        logLine("⚠️ No prepared sound found for keyCode: " + std::string(keyCode));
    return std::nullopt;
}

void AudioEngine::playPreparedKeySound(const std::shared_ptr<const PcmSound>& buffer,
                                       float outputGain) {
    // The acquire load pairs with the release store in setupAudioEngine().
    const int count = playerNodeCount_.load(std::memory_order_acquire);
    if (count < maxConcurrentSounds)
        return; // the set-up task has not run yet
    // Voices are used in turn; once all are in use, the next sound takes over the oldest voice and
    // cuts off what it was playing.
    const int index = currentNodeIndex_;
    const int voice = playerNodePool_[index];
    KeystrokeVariation::Stroke stroke;
    if (varyKeystrokes_)
        stroke = keystrokeVariation_.next();
    // The varied level is the voice's gain from here on, so a volume change keeps it.
    const float gain = outputGain * stroke.gain;
    playerNodeOutputGains_[index] = gain;
    // The index wraps, so with four voices index 3 is followed by 0.
    currentNodeIndex_ = (index + 1) % maxConcurrentSounds;

    // Stopping first makes the voice play only the new buffer, from its start.
    audioEngine_->stopVoice(voice);
    // The volume is the voice's gain times master volume times background multiplier: 0.8 × 0.6 ×
    // 0.5 gives 0.24.
    audioEngine_->setVoiceVolume(voice, gain * _masterVolume * _backgroundModeMultiplier);
    audioEngine_->scheduleBuffer(voice, buffer);
    // The playback rate is set only while keystrokes vary.
    if (varyKeystrokes_)
        audioEngine_->setVoicePlaybackRate(voice, stroke.rate);
    if (!audioEngine_->isVoicePlaying(voice))
        audioEngine_->playVoice(voice);
}

void AudioEngine::setVolume(double volume) {
    // Clamped here although the setting stores any value: 1.4 plays as 1.0 and -0.2 as 0.0.
    _masterVolume = static_cast<float>(std::clamp(volume, 0.0, 1.0));
    applyVolumeToPlayingVoices();
    logLine("🔊 Volume set to: " + logNumber(_masterVolume) + " (immediate update)");
}

void AudioEngine::setBackgroundModeMultiplier(float multiplier) {
    _backgroundModeMultiplier = std::clamp(multiplier, 0.0f, 1.0f);
    applyVolumeToPlayingVoices();
    logLine("🎚️ Background mode multiplier set to: " + logNumber(_backgroundModeMultiplier) +
            " (immediate update)");
}

// Only voices still playing are changed; an idle voice gets the current volume when it is next
// used.
void AudioEngine::applyVolumeToPlayingVoices() {
    const int count = playerNodeCount_.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const int voice = playerNodePool_[i];
        if (audioEngine_->isVoicePlaying(voice))
            audioEngine_->setVoiceVolume(voice, playerNodeOutputGains_[i] * _masterVolume *
                                                    _backgroundModeMultiplier);
    }
}

// Healthy means a running output, at least one attached voice and a pack with at least one
// prepared entry.
bool AudioEngine::isHealthy() const {
    const std::size_t prepared = preparedKeyCount();
    return audioEngine_->isRunning() && playerNodeCount_.load(std::memory_order_acquire) > 0 &&
           prepared > 0;
}

std::size_t AudioEngine::preparedKeyCount() const {
    std::lock_guard lock(stateLock_);
    return preparedKeySounds_ ? preparedKeySounds_->size() : 0;
}

std::optional<SoundPack> AudioEngine::currentSoundPack() const {
    std::lock_guard lock(stateLock_);
    return currentSoundPack_;
}

// A running output needs no restart; only the flag taken by playKeySound() is cleared.
void AudioEngine::restartAudioEngine() {
    if (audioEngine_->isRunning()) {
        std::lock_guard lock(restartLock_);
        isRestarting_ = false;
        return;
    }
    if (!restartFailing_.load())
        logLine("🔄 Attempting to restart AudioEngine...");
    // The start runs on setupQueue_, and the flag is cleared afterwards whether it succeeded or
    // not, so the next key press may try again.
    setupQueue_.async([this] {
        try {
            audioEngine_->start();
            restartFailing_.store(false);
            logLine("✅ AudioEngine restarted successfully");
        } catch (const AudioBackendError& error) {
            // exchange() lets only the first failure in a row log; a success resets the flag, so a
            // later failure logs again.
            if (!restartFailing_.exchange(true)) {
                logLine("❌ Failed to restart AudioEngine: " +
                        logText(error.what(), kMaxLogErrorBytes));
                logLine("   This may indicate a system audio issue. User may need to restart the "
                        "app.");
            }
        }
        std::lock_guard lock(restartLock_);
        isRestarting_ = false;
    });
}

void AudioEngine::stop() {
    // exchange() clears the flag so that a second stop(), say from the destructor, does not remove
    // the listener again; an empty function removes it.
    if (std::exchange(listenerRegistered_, false))
        audioEngine_->setDefaultDeviceListener({});
    const int count = playerNodeCount_.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        audioEngine_->stopVoice(playerNodePool_[i]);
    audioEngine_->stop();
}

// stop() runs on setupQueue_, after the tasks queued before it; `done` runs on the main thread,
// and only while `context` still exists.
void AudioEngine::stopAsync(std::function<void()> done, QObject* context) {
    // The context is checked on the main thread, where it lives and may be destroyed.
    setupQueue_.async([this, done = std::move(done), context = QPointer<QObject>(context)] {
        stop();
        MainQueue::async(&mainContext_, [done, context] {
            if (context)
                done();
        });
    });
}

void AudioEngine::setOutputDevice(const std::string& deviceID) {
    setupQueue_.async([this, deviceID] {
        // Each switch raises the generation, so a fallback check pending from an older switch sees
        // a different number and does nothing.
        const int generation = ++outputDeviceSwitchGeneration_;
        std::optional<std::uint32_t> device;
        // The system default leaves `device` empty, which configureOutputDevice() passes to the
        // backend as 0.
        if (deviceID == systemDefaultDeviceID) {
            logLine("🔊 Setting output device to system default");
            const auto current = audioEngine_->defaultDeviceNumber();
            if (current && *current != 0)
                logLine("   Using system default device ID: " + std::to_string(*current));
            else
                logLine("⚠️ Could not get system default device, using nil");
            // The output follows the default sink rather than being pinned to the one
            // that is the default right now, so later changes of the default are heard.
        } else {
            device = parseDeviceNumber(deviceID);
            // An unparsable ID changes nothing and sets no fallback.
            if (!device) {
                logLine("⚠️ Invalid device ID: " + logText(deviceID));
                return;
            }
            logLine("🔊 Setting output device to ID: " + logText(deviceID));
        }
        configureOutputDevice(device);
        // Only a chosen device gets the fallback check; the system default has nothing to fall
        // back to.
        if (deviceID == systemDefaultDeviceID)
            return;

        setupQueue_.asyncAfter(outputDeviceFallbackDelay, [this, deviceID, generation] {
            // If this is still the latest switch after outputDeviceFallbackDelay and the output is
            // not running, the default sink is restored and the main thread posts
            // audioOutputDeviceFallback with the rejected ID.
            if (outputDeviceSwitchGeneration_ != generation || audioEngine_->isRunning())
                return;
            logLine("⚠️ Selected output device stopped audio; returning to system default");
            configureOutputDevice(std::nullopt);
            MainQueue::async(&mainContext_, [this, deviceID] {
                notifications_.post(NotificationName::audioOutputDeviceFallback, {deviceID});
            });
        });
    });
}

void AudioEngine::configureOutputDevice(std::optional<std::uint32_t> device) {
    // The output restarts afterwards if it was running, or if a pack is loaded even while it is
    // stopped.
    bool startAfterwards = preparedKeyCount() > 0;
    if (audioEngine_->isRunning()) {
        audioEngine_->stop();
        // The setup queue pauses for deviceSwitchPause between stopping the output and changing
        // its device.
        setupQueue_.pause(deviceSwitchPause);
        startAfterwards = true;
    }

    // Starts the output, logs `success` on success and reports whether it started.
    const auto startWithLine = [this](const char* success) {
        try {
            audioEngine_->start();
            logLine(success);
            return true;
        } catch (const AudioBackendError& error) {
            logLine("❌ Failed to restart AudioEngine: " + logText(error.what(), kMaxLogErrorBytes));
            return false;
        }
    };

    // An empty device is passed as 0, the system default here.
    const int status = audioEngine_->setCurrentDevice(device.value_or(0));
    // When the device cannot be set, the output still restarts if it should, with a line noting
    // the failure, and no retry is scheduled.
    if (status != 0) {
        const std::string code = std::to_string(status);
        logLine((device ? "⚠️ Failed to set output device: "
                        : "⚠️ Failed to reset to system default: ") +
                code + " (PulseAudio status: " + code + ")");
        if (startAfterwards)
            startWithLine(device ? "✅ AudioEngine restarted (device setting may have failed)"
                                 : "✅ AudioEngine restarted (default reset may have failed)");
        return;
    }
    logLine(device ? "✅ Output device set to ID: " + std::to_string(*device)
                   : std::string("✅ Output device reset to system default"));

    // Done if no restart is needed or the first start works; otherwise one retry follows.
    if (!startAfterwards || startWithLine("✅ AudioEngine restarted with new output device"))
        return;
    // The retry runs once, on the main thread, after restartRetryDelay on clock_; its failure is
    // only logged.
    MainQueue::asyncAfter(&mainContext_, clock_, restartRetryDelay, [this] {
        try {
            audioEngine_->start();
            logLine("✅ AudioEngine restarted on retry");
        } catch (const AudioBackendError& error) {
            logLine("❌ Failed to restart AudioEngine on retry: " +
                    logText(error.what(), kMaxLogErrorBytes));
        }
    });
}

} // namespace tavik
