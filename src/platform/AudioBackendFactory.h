// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBackend.h"

#include <memory>

namespace tavik {

// The audio output of this platform (PulseAudio, which PipeWire also speaks).
std::unique_ptr<AudioBackend> createPlatformAudioBackend();

// Lists the platform's output devices; blocks briefly on the sound server.
OutputDeviceList listPlatformOutputDevices();

} // namespace tavik
