// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBackend.h"

#include <functional>
#include <string>
#include <vector>

namespace tavik {

// An output device as the settings offer it. `id` is "System Default" or the device
// number in decimal.
struct AudioDevice {
    std::string id;
    std::string name;
    bool isDefault = false;

    bool operator==(const AudioDevice&) const = default;
};

// Lists the output devices the user can choose from. Holds no state.
class AudioDeviceManager {
public:
    using DeviceSource = std::function<OutputDeviceList()>;

    static AudioDeviceManager& shared();

    // `source` asks the platform for its devices; tests pass their own.
    explicit AudioDeviceManager(DeviceSource source);

    // "System Default" first, then every usable output device. Main thread.
    std::vector<AudioDevice> getAvailableDevices() const;

private:
    DeviceSource source_;
};

} // namespace tavik
