// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AudioBackendFactory.h"

#include "platform/pulse/PulseAudioBackend.h"
#include "platform/pulse/PulseSinks.h"

namespace tavik {

// The backend built here is PulseAudio's. Callers see it only through the AudioBackend interface.
std::unique_ptr<AudioBackend> createPlatformAudioBackend() {
    return std::make_unique<PulseAudioBackend>();
}

// Asks the sound server for its sinks and converts the answer into the platform-neutral device
// list.
OutputDeviceList listPlatformOutputDevices() {
    return queryPulseSinks().toOutputDeviceList();
}

} // namespace tavik
