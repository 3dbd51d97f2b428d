// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AudioBuffer.h"
#include "platform/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace tavik {

// A failure to open or read an audio file; what() is the description that gets logged.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An audio file opened for reading, decoded to 32-bit float at its own sample rate and
// channel count (its processing format). Any type libsndfile reads: WAV, FLAC, Ogg,
// Opus, MP3 and more. Only regular files are opened: never a FIFO or a device.
class AudioFile {
public:
    // Throws AudioFileError when the file cannot be opened or decoded.
    explicit AudioFile(const std::filesystem::path& path);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    const AudioFormat& processingFormat() const { return format_; }
    // Length in frames.
    std::int64_t length() const { return length_; }

    // Reads up to `frameCount` frames starting at `startFrame` into `buffer`, which must
    // be in the processing format and hold that many frames. The buffer's frame length
    // becomes the number of frames read. Throws AudioFileError when reading fails.
    void read(std::int64_t startFrame, std::uint32_t frameCount, AudioBuffer& buffer);

private:
    // Makes `startFrame` the next frame to read; `chunk` is room to decode into.
    void moveTo(std::int64_t startFrame, std::vector<float>& chunk);
    AudioFileError readFailure() const;

    std::filesystem::path path_;
    FileDescriptor fd_; // closed after file_
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
    std::int64_t length_ = 0;
    // Where the next read starts without a seek, or -1 after a failure.
    std::int64_t position_ = 0;
};

} // namespace tavik
