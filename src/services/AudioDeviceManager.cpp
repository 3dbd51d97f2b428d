// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/AudioDeviceManager.h"

#include "models/OutputDevice.h"
#include "platform/AudioBackendFactory.h"
#include "platform/Log.h"

namespace tavik {

// Built on its first call as a function-local static, reading devices through
// listPlatformOutputDevices.
AudioDeviceManager& AudioDeviceManager::shared() {
    static AudioDeviceManager manager(listPlatformOutputDevices);
    return manager;
}

AudioDeviceManager::AudioDeviceManager(DeviceSource source) : source_(std::move(source)) {}

std::vector<AudioDevice> AudioDeviceManager::getAvailableDevices() const {
    // The "System Default" entry always comes first and is marked default; it is returned alone
    // when the platform cannot be reached or cannot list its devices.
    std::vector<AudioDevice> devices{
        {kSystemDefaultOutputDevice, kSystemDefaultOutputDevice, true}};
    const OutputDeviceList list = source_();
    if (!list.reachable) {
        logLine("⚠️ Failed to get audio devices");
        return devices;
    }
    if (!list.listed) {
        logLine("⚠️ Failed to get audio device IDs");
        return devices;
    }
    // With no default reported, 0 is compared instead.
    const std::uint32_t defaultDevice = list.defaultDevice.value_or(0);
    for (const auto& device : list.devices) {
        if (!device.hasOutput)
            continue;
        if (device.name.starts_with("CADefault") ||
            device.name.find("Aggregate") != std::string::npos)
            continue;
        // The id is the device number in decimal, so device 42 gets id "42".
        devices.push_back(
            {std::to_string(device.number), device.name, device.number == defaultDevice});
    }
    // The count includes the "System Default" entry, so two usable devices log "Found 3".
    logLine("✅ Found " + std::to_string(devices.size()) + " audio output devices");
    return devices;
}

} // namespace tavik
