// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/offline/OfflineAudioBackend.h"

namespace tavik {

OfflineAudioBackend::OfflineAudioBackend(AudioFormat format) : format_(format) {}

int OfflineAudioBackend::attachVoice() {
    return mixer_.attachVoice();
}

void OfflineAudioBackend::start() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = startHook_;
    }
    if (hook)
        hook();
    std::lock_guard lock(mutex_);
    ++startCount_;
    if (running_.load())
        return;
    if (startFailure_)
        throw AudioBackendError(*startFailure_);
    if (failingDevices_.contains(currentDevice_))
        throw AudioBackendError("The output device " + std::to_string(currentDevice_) +
                                " could not be started");
    mixer_.reset();
    running_.store(true);
}

void OfflineAudioBackend::stop() {
    running_.store(false);
    mixer_.reset();
}

int OfflineAudioBackend::setCurrentDevice(std::uint32_t device) {
    std::lock_guard lock(mutex_);
    if (device != 0 && !devices_.contains(device))
        return noSuchDevice;
    currentDevice_ = device;
    return 0;
}

std::optional<std::uint32_t> OfflineAudioBackend::defaultDeviceNumber() {
    std::lock_guard lock(mutex_);
    return defaultDevice_;
}

int OfflineAudioBackend::setDefaultDeviceListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    return 0;
}

std::vector<float> OfflineAudioBackend::render(std::uint32_t frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * format_.channelCount);
    render(samples.data(), frames);
    return samples;
}

void OfflineAudioBackend::render(float* interleaved, std::uint32_t frames) {
    mixer_.applyCommands(rendered_);
    mixer_.render(interleaved, rendered_, frames, format_.channelCount);
    rendered_ += frames;
    mixer_.forgetBefore(rendered_);
}

void OfflineAudioBackend::setStartFailure(std::optional<std::string> description) {
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(description);
}

void OfflineAudioBackend::setStartHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    startHook_ = std::move(hook);
}

void OfflineAudioBackend::setDevices(std::set<std::uint32_t> devices,
                                     std::optional<std::uint32_t> defaultDevice) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    defaultDevice_ = defaultDevice;
}

void OfflineAudioBackend::setFailingDevices(std::set<std::uint32_t> devices) {
    std::lock_guard lock(mutex_);
    failingDevices_ = std::move(devices);
}

std::uint32_t OfflineAudioBackend::currentDevice() const {
    std::lock_guard lock(mutex_);
    return currentDevice_;
}

int OfflineAudioBackend::startCount() const {
    std::lock_guard lock(mutex_);
    return startCount_;
}

void OfflineAudioBackend::announceDefaultDeviceChange() {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener)
        listener();
}

} // namespace tavik
