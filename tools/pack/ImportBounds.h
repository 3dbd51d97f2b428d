// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavik {

// How much of a pack from outside the import reads before it gives up. Every size is
// counted on the bytes actually read or unpacked, not on what a header claims.
struct ImportBounds {
    std::size_t maxArchiveMembers = 4096;
    std::uint64_t maxFileBytes = 64ull << 20;    // one audio file or archive member
    std::uint64_t maxTotalBytes = 256ull << 20;  // everything unpacked or copied
    std::uint64_t maxDocumentBytes = 4ull << 20; // as the application's loader
    int maxPathDepth = 16;                       // folders above a file inside the pack
    int maxDocumentDepth = 32;                   // nesting of the JSON document, as the loader
    double maxAudioSeconds = 600;
    int maxChannels = 8;
    int minSampleRate = 8000;
    int maxSampleRate = 384000;
};

} // namespace tavik
