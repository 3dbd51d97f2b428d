// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AudioFile.h"

#include "platform/BoundedFile.h"

#include <algorithm>
#include <sndfile.h>
#include <vector>

namespace tavik {

AudioFile::AudioFile(const std::filesystem::path& path) : path_(path) {
    // A FIFO or a device in a pack would block or never end.
    BoundedFile::Failure failure;
    FileDescriptor fd = BoundedFile::open(path, failure);
    if (!fd)
        throw AudioFileError("The file \"" + path.filename().string() +
                             "\" couldn't be opened: " + failure.reason);
    SF_INFO info{};
    file_ = sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE);
    if (file_)
        fd_ = std::move(fd);
    if (!file_)
        throw AudioFileError("The file \"" + path.filename().string() +
                             "\" couldn't be opened: " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file_);
        throw AudioFileError("The file \"" + path.filename().string() +
                             "\" has no usable audio format");
    }
    format_ = {static_cast<double>(info.samplerate), static_cast<std::uint32_t>(info.channels)};
    length_ = info.frames;
}

AudioFile::~AudioFile() {
    sf_close(file_);
}

AudioFileError AudioFile::readFailure() const {
    return AudioFileError("Cannot read \"" + path_.filename().string() +
                          "\": " + sf_strerror(file_));
}

void AudioFile::moveTo(std::int64_t startFrame, std::vector<float>& chunk) {
    const std::int64_t gap = startFrame - position_;
    position_ = -1; // until the read has gone through
    // A short gap ahead is decoded and dropped: seeking in a compressed file searches
    // the file and decodes from a seek point, which costs more.
    if (gap >= 0 && gap <= static_cast<std::int64_t>(format_.sampleRate)) {
        const auto chunkFrames = static_cast<sf_count_t>(chunk.size() / format_.channelCount);
        for (sf_count_t left = gap; left > 0;) {
            const sf_count_t wanted = std::min(left, chunkFrames);
            const sf_count_t got = sf_readf_float(file_, chunk.data(), wanted);
            if (got < 0 || (got < wanted && sf_error(file_) != SF_ERR_NO_ERROR))
                throw readFailure();
            if (got == 0)
                break; // past the end: the read that follows finds nothing either
            left -= got;
        }
        return;
    }
    if (sf_seek(file_, startFrame, SEEK_SET) < 0)
        throw AudioFileError("Cannot read \"" + path_.filename().string() + "\" at frame " +
                             std::to_string(startFrame) + ": " + sf_strerror(file_));
}

void AudioFile::read(std::int64_t startFrame, std::uint32_t frameCount, AudioBuffer& buffer) {
    if (buffer.format() != format_ || buffer.frameCapacity() < frameCount)
        throw AudioFileError("The buffer does not match the file's format");
    // libsndfile delivers interleaved frames; spread each chunk over the channels.
    constexpr std::uint32_t chunkFrames = 4096;
    const std::uint32_t channels = format_.channelCount;
    std::vector<float> chunk(static_cast<std::size_t>(chunkFrames) * channels);

    moveTo(startFrame, chunk);
    std::uint32_t done = 0;
    while (done < frameCount) {
        const auto wanted = static_cast<sf_count_t>(std::min(chunkFrames, frameCount - done));
        const sf_count_t got = sf_readf_float(file_, chunk.data(), wanted);
        if (got < 0 || (got < wanted && sf_error(file_) != SF_ERR_NO_ERROR))
            throw readFailure();
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* out = buffer.channel(c) + done;
            for (sf_count_t f = 0; f < got; ++f)
                out[f] = chunk[static_cast<std::size_t>(f) * channels + c];
        }
        done += static_cast<std::uint32_t>(got);
        if (got < wanted)
            break; // end of file
    }
    buffer.setFrameLength(done);
    position_ = startFrame + done;
}

} // namespace tavik
