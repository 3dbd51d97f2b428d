// SPDX-License-Identifier: GPL-3.0-or-later
// Pack documents from anywhere: decoding either succeeds or throws DecodingError.
#include "models/DecodingError.h"
#include "models/SoundPackConfig.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto config =
            tavik::SoundPackConfig::decode({reinterpret_cast<const char*>(data), size});
        (void)config.toJson().dump();
    } catch (const tavik::DecodingError&) {
    }
    return 0;
}
