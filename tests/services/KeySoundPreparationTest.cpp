// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/KeySoundPreparation.h"

#include "models/SoundPackError.h"
#include "platform/AudioFile.h"
#include "platform/Log.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::Signal;

constexpr AudioFormat stereo48k{48000, 2};
using KSP = KeySoundPreparation;

AudioBuffer bufferOf(AudioFormat format, const std::vector<std::vector<float>>& channels) {
    AudioBuffer buffer(format, static_cast<std::uint32_t>(channels.at(0).size()));
    for (std::uint32_t c = 0; c < format.channelCount; ++c)
        std::copy(channels[c].begin(), channels[c].end(), buffer.channel(c));
    buffer.setFrameLength(buffer.frameCapacity());
    return buffer;
}

std::vector<float> samplesOf(const AudioBuffer& buffer, std::uint32_t channel) {
    return {buffer.channel(channel), buffer.channel(channel) + buffer.frameLength()};
}

class KeySoundPreparationTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    fs::path dir(const std::string& name) const {
        return fs::path(temp.path().toStdString()) / name;
    }

    QTemporaryDir temp;
    LogCapture log;
};

TEST(SliceFramesTest, TurnsMillisecondsIntoFrameRanges) {
    struct Case {
        double startMs, durationMs, rate;
        std::int64_t fileLength;
        std::optional<KSP::FrameRange> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {10, 20, 48000, 48000, KSP::FrameRange{480, 960}},  // frames 480 to 1439
        {1000, 0, 48000, 96000, std::nullopt},              // no duration
        {-5, 100, 48000, 48000, std::nullopt},              // starts before the file
        {0, 1000, 48000, 48000, KSP::FrameRange{0, 48000}}, // ends at the last frame
        {0, 1000.02084, 48000, 48000, std::nullopt},        // one frame further
        {10.0 / 48, 1000, 48000, 48010, KSP::FrameRange{10, 48000}},
        {0, 0.01, 48000, 48000, std::nullopt},   // less than one frame
        {nan, 20, 48000, 48000, std::nullopt},   // not finite
        {0, inf, 48000, 48000, std::nullopt},    // not finite
        {1e300, 20, 48000, 48000, std::nullopt}, // beyond the signed 64-bit range
        {0, 89478485.34, 48000, std::int64_t(1) << 40, std::nullopt}, // 2^32 frames
        {0, 20, 44100, 44100, KSP::FrameRange{0, 882}},
        {1.5 / 48, 1, 48000, 48000, KSP::FrameRange{1, 48}}, // 1.5 frames starts at frame 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startMs << ", " << c.durationMs);
        EXPECT_EQ(KSP::sliceFrames({c.startMs, c.durationMs}, c.rate, c.fileLength), c.expected);
    }
}

TEST(AudioProcessingTest, FiltersEachChannelWithItsOwnState) {
    AudioBuffer buffer = bufferOf({48000, 2}, {{1, 0, 0}, {0, 0, 0}});
    KSP::applyAudioProcessing(buffer);
    // Worked by hand: high-pass 0.98, slope 1/3 above 0.5, make-up 1.1, clarity 0.15.
    EXPECT_THAT(samplesOf(buffer, 0),
                testing::Pointwise(testing::FloatNear(1e-5f),
                                   std::vector<float>{0.8349f, -0.0623645f, -0.0214917f}));
    EXPECT_THAT(samplesOf(buffer, 1), testing::Each(0.0f));
}

TEST(AudioProcessingTest, CompressesAboveHalfScaleWithTheExactClarityFactor) {
    // A single 0.25 stays below the knee: y = 0.245 * 1.1 * (1 + k), k = 1.15f - 1.
    AudioBuffer quiet = bufferOf({48000, 1}, {{0.25f}});
    KSP::applyAudioProcessing(quiet);
    const float c = 0.98f * 0.25f * 1.1f;
    EXPECT_FLOAT_EQ(quiet.channel(0)[0], c + (1.15f - 1.0f) * c);
    EXPECT_NE(1.15f - 1.0f, 0.15f); // the factor is 0.14999998, not 0.15

    AudioBuffer loud = bufferOf({48000, 1}, {{-2.0f}});
    KSP::applyAudioProcessing(loud);
    const float compressed = -((1.96f - 0.5f) / 3 + 0.5f) * 1.1f;
    EXPECT_NEAR(loud.channel(0)[0], compressed * 1.15f, 1e-5f);
}

TEST(TrimLeadingSilenceTest, KeepsThirtyTwoFramesBeforeTheOnset) {
    const auto withOnset = [](std::uint32_t onset) {
        std::vector<float> left(200, 0.0f), right(200, 0.001f);
        right[onset] = -0.003f; // the threshold itself counts, on any channel
        left[onset + 1] = 0.5f;
        return bufferOf({48000, 2}, {left, right});
    };
    const auto early = KSP::trimLeadingSilence(withOnset(20));
    ASSERT_TRUE(early);
    EXPECT_EQ(early->frameLength(), 200u); // onset at 20 keeps its first 20 frames

    const auto late = KSP::trimLeadingSilence(withOnset(100));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->frameLength(), 200u - 68u); // starts at frame 68
    EXPECT_FLOAT_EQ(late->channel(1)[32], -0.003f);
    EXPECT_FLOAT_EQ(late->channel(0)[33], 0.5f);

    const auto exactlyPadding = KSP::trimLeadingSilence(withOnset(32));
    ASSERT_TRUE(exactlyPadding);
    EXPECT_EQ(exactlyPadding->frameLength(), 200u);
    const auto onePastPadding = KSP::trimLeadingSilence(withOnset(33));
    ASSERT_TRUE(onePastPadding);
    EXPECT_EQ(onePastPadding->frameLength(), 199u);

    EXPECT_FALSE(KSP::trimLeadingSilence(bufferOf({48000, 1}, {std::vector<float>(50, 0.0029f)})));
    EXPECT_FALSE(KSP::trimLeadingSilence(AudioBuffer({48000, 1}, 10))); // no frames
}

TEST(CopyBufferRangeTest, CopiesOnlyRangesInsideTheBuffer) {
    const AudioBuffer source = bufferOf({48000, 2}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    const auto middle = KSP::copyBufferRange(source, 1, 2);
    ASSERT_TRUE(middle);
    EXPECT_THAT(samplesOf(*middle, 0), testing::ElementsAre(2, 3));
    EXPECT_THAT(samplesOf(*middle, 1), testing::ElementsAre(6, 7));
    EXPECT_FALSE(KSP::copyBufferRange(source, 3, 2));
}

TEST(LoudnessTest, WeighsFastChangesMore) {
    const auto metrics = KSP::analyzeBufferLoudness(bufferOf({48000, 1}, {{0.5f, -0.5f}}));
    // energy 0.25 * 1.25 + 0.25 * 1.5 over weight 2.75 gives 0.25, whose root is 0.5.
    EXPECT_FLOAT_EQ(metrics.loudness, 0.5f);
    EXPECT_FLOAT_EQ(metrics.peak, 0.5f);
    EXPECT_EQ(KSP::analyzeBufferLoudness(AudioBuffer({48000, 1}, 4)), BufferMetrics{});
}

TEST(PreparedGainTest, EvensOutLoudnessWithinBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        BufferMetrics metrics;
        double recommendedVolume;
        std::optional<float> gain;
    };
    const Case cases[] = {
        {{0.001f, 0.5f}, 1.0, 1.84f},         // min(1.84, 40)
        {{0.2f, 0.5f}, 1.0, 0.2f},            // min(1.84, 0.2)
        {{0.2f, 0.5f}, 0.5, 0.1f},            // times the recommended volume
        {{0.001f, 0.01f}, 1.0, 8.0f},         // a very quiet key is held at 8
        {{0.001f, 0.01f}, 0.25, 2.0f},        // 8 times the recommended volume
        {{0.9f, 0.99f}, 1.0, 0.05f},          // never below 0.05
        {{0.0001f, 0.5f}, 1.0, std::nullopt}, // too quiet to measure
        {{0.2f, 0.0001f}, 1.0, std::nullopt},
        {{nan, 0.5f}, 1.0, std::nullopt}, // not measured: the key is dropped, never played
        {{0.2f, nan}, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.metrics.loudness << " " << c.metrics.peak);
        const auto gain = KSP::preparedGain(c.metrics, c.recommendedVolume);
        ASSERT_EQ(gain.has_value(), c.gain.has_value());
        if (gain) {
            EXPECT_FLOAT_EQ(*gain, *c.gain);
        }
    }
}

TEST_F(KeySoundPreparationTest, ConvertsOnlyWhenTheFormatDiffers) {
    AudioBuffer same = bufferOf(stereo48k, {{0.1f, 0.2f}, {0.3f, 0.4f}});
    const auto kept = KSP::convertBufferIfNeeded(same, stereo48k);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, same);

    // Mono 44.1 kHz becomes stereo 48 kHz with both channels alike.
    std::vector<float> tone(4410);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2 * 3.14159265f * 440 * i / 44100.0f);
    const auto converted = KSP::convertBufferIfNeeded(bufferOf({44100, 1}, {tone}), stereo48k);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->format(), stereo48k);
    EXPECT_NEAR(converted->frameLength(), 4800u, 1u);
    EXPECT_EQ(samplesOf(*converted, 0), samplesOf(*converted, 1));
    const auto peak =
        *std::max_element(converted->channel(0), converted->channel(0) + converted->frameLength());
    EXPECT_NEAR(peak, 0.5f, 0.02f);

    // The length is the source's at the new rate, cut to whole frames: 1089.52 gives 1089.
    const auto cut =
        KSP::convertBufferIfNeeded(bufferOf({44100, 1}, {std::vector(1001, 0.25f)}), stereo48k);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->frameLength(), 1089u);

    EXPECT_FALSE(KSP::convertBufferIfNeeded(bufferOf({48000, 1}, {{0.1f}}), {0, 2}));
    EXPECT_THAT(log.lines(),
                testing::ElementsAre("⚠️ Failed to create audio converter",
                                     "   Source: 1 ch, 48000 Hz, Float32, deinterleaved",
                                     "   Target: 2 ch, 0 Hz, Float32, deinterleaved"));
}

// A surround output gets a mono or stereo sound on its front left and right only.
TEST_F(KeySoundPreparationTest, ConversionToMoreChannelsFillsTheFrontPairOnly) {
    for (const std::uint32_t sourceChannels : {1u, 2u}) {
        for (const std::uint32_t outputChannels : {2u, 4u, 6u, 8u}) {
            const std::vector<std::vector<float>> source(sourceChannels, {0.5f, 0.25f});
            const auto converted = KSP::convertBufferIfNeeded(
                bufferOf({48000, sourceChannels}, source), {48000, outputChannels});
            ASSERT_TRUE(converted);
            const std::vector<float> sound = {0.5f, 0.25f};
            const std::vector<float> silence = {0, 0};
            for (std::uint32_t c = 0; c < outputChannels; ++c)
                EXPECT_EQ(samplesOf(*converted, c), c < 2 ? sound : silence)
                    << sourceChannels << " into " << outputChannels << ", channel " << c;
        }
    }
}

TEST_F(KeySoundPreparationTest, SingleFilePackPreparesEveryUsableSlice) {
    // Slice 0 has its onset 100 frames in; slice 1 is silent; slice 2 is quiet.
    const std::vector<Signal> slices = {test::keyClick(48000, 2, 2400, 100, 0.5f),
                                        test::keyClick(48000, 2, 2400, 0, 0.0f),
                                        test::keyClick(48000, 2, 2400, 0, 0.01f)};
    SoundPack pack = test::writeSingleFilePack(dir("single"), {"30", "31", "32"}, slices, 50, 0.5);
    pack.config.definitions.insert_or_assign(
        "40", KeyDefinition::single(100, 50.021)); // one frame past the end
    pack.config.definitions.insert_or_assign(
        "41", KeyDefinition::single(100, 50)); // ends at the last frame
    pack.config.definitions.insert_or_assign("42",
                                             KeyDefinition::multi("other.wav")); // wrong layout

    const auto sounds = KSP::prepare(pack, stereo48k);

    EXPECT_THAT(sounds, testing::SizeIs(3));
    ASSERT_TRUE(sounds.contains("30"));
    EXPECT_TRUE(sounds.contains("32"));
    EXPECT_TRUE(sounds.contains("41"));
    const auto& key = sounds.at("30");
    // After filtering the onset sits a frame or two later; 32 frames stay before it.
    EXPECT_NEAR(key.buffer->frameLength(), 2400 - 68, 2);
    // A mono source stays one channel at the output rate: the mixer spreads it.
    EXPECT_EQ(key.buffer->format(), (AudioFormat{48000, 1}));
    // The gain was measured on the float sound; the stored one is within 16 bits of it.
    const auto metrics = KSP::analyzeBufferLoudness(key.buffer->toBuffer());
    EXPECT_NEAR(key.outputGain, *KSP::preparedGain(metrics, 0.5), key.outputGain * 1e-4f);
    EXPECT_FLOAT_EQ(sounds.at("32").outputGain, 8.0f * 0.5f);
    EXPECT_EQ(log.count("🔄 Preparing single-file sound pack..."), 1);
    EXPECT_EQ(log.count("✅ Prepared 3 key sounds ("), 1);
}

TEST_F(KeySoundPreparationTest, SingleFilePackFailsWithoutItsAudio) {
    SoundPack pack = test::writeSingleFilePack(dir("broken"), {"30"},
                                               {test::keyClick(48000, 1, 2400, 0, 0.5f)}, 50);
    pack.audioFileURL.reset();
    EXPECT_THROW(
        try { KSP::prepare(pack, stereo48k); } catch (const SoundPackError& error) {
            EXPECT_STREQ(error.what(), "Audio file not found: No audio file in sound pack");
            throw;
        },
        SoundPackError);

    std::ofstream(dir("broken") / "sound.wav") << "not audio";
    pack.audioFileURL = dir("broken") / "sound.wav";
    EXPECT_THROW(KSP::prepare(pack, stereo48k), AudioFileError);
}

TEST_F(KeySoundPreparationTest, PerFilePackSharesBuffersBetweenKeysNamingOneFile) {
    const SoundPack pack = test::writeMultiFilePack(
        dir("multi"), {{"30", "a.flac"}, {"31", "a.flac"}, {"32", "b.flac"}, {"33", "gone.flac"}},
        {{"a.flac", test::keyClick(44100, 1, 1000, 10, 0.5f)},
         {"b.flac", test::keyClick(44100, 1, 1000, 10, 0.0f)}},
        test::FileType::flac16);
    ASSERT_FALSE(pack.audioFilesMap.contains("gone.flac"));

    const auto sounds = KSP::prepare(pack, stereo48k);

    ASSERT_THAT(sounds, testing::SizeIs(2)); // b is silent, gone.flac is missing
    EXPECT_EQ(sounds.at("30").buffer, sounds.at("31").buffer);
    EXPECT_EQ(sounds.at("30").buffer->format(), (AudioFormat{48000, 1}));
    const auto& buffer = *sounds.at("30").buffer;
    char expected[96];
    std::snprintf(expected, sizeof expected, "✅ Prepared 2 key sounds (%.1f KB total)",
                  2.0 * buffer.frameLength() * 2 * 4 / 1024);
    EXPECT_TRUE(log.contains(expected)) << expected;
    // What is held: one shared mono sound of 16-bit samples.
    std::snprintf(expected, sizeof expected, "   Held in memory: %.1f KB (16-bit)",
                  buffer.frameLength() * 2.0 / 1024);
    EXPECT_TRUE(log.contains(expected)) << expected;
    EXPECT_EQ(log.count("🔄 Preparing multi-file sound pack..."), 1);
}

TEST_F(KeySoundPreparationTest, PerFilePackFailsAtAFileThatCannotBeOpened) {
    SoundPack pack = test::writeMultiFilePack(dir("multi"), {{"30", "a.wav"}},
                                              {{"a.wav", test::keyClick(48000, 2, 500, 0, 0.5f)}});
    std::ofstream(dir("multi") / "a.wav") << "garbage";
    EXPECT_THROW(KSP::prepare(pack, stereo48k), AudioFileError);
}

TEST_F(KeySoundPreparationTest, HostileAudioFilesAreRefusedBeforeAnythingIsAllocated) {
    // A tiny file whose header claims a very low rate: 2000 frames at 1 Hz is 2000 s,
    // 96 M frames at the output rate. One just over the length bound at the lowest rate.
    Signal slow{1, 1, std::vector<float>(2000, 0.5f)};
    Signal longest{8000, 1, std::vector<float>(80001, 0.5f)};
    SoundPack pack = test::writeMultiFilePack(
        dir("slow"), {{"30", "slow.wav"}, {"31", "ok.wav"}, {"32", "long.wav"}},
        {{"slow.wav", slow},
         {"ok.wav", test::keyClick(48000, 2, 500, 0, 0.5f)},
         {"long.wav", longest}});
    auto sounds = KSP::prepare(pack, stereo48k);
    EXPECT_THAT(sounds, testing::SizeIs(1));
    EXPECT_TRUE(sounds.contains("31"));
    EXPECT_TRUE(log.contains(
        "⚠️ Audio file slow.wav skipped: 1.0 Hz is below the 8000.0 Hz a key sound needs"));
    EXPECT_TRUE(log.contains(
        "⚠️ Key sound 32 skipped: longer than 10.0 s (80001 frames at 8000.0 Hz)"));

    // A FIFO in an audio file's place must not block the preparation.
    fs::remove(dir("slow") / "slow.wav");
    ASSERT_EQ(::mkfifo((dir("slow") / "slow.wav").c_str(), 0600), 0);
    try {
        KSP::prepare(pack, stereo48k);
        ADD_FAILURE() << "prepared";
    } catch (const AudioFileError& error) {
        EXPECT_STREQ(error.what(), "The file \"slow.wav\" couldn't be opened: not a regular file");
    }
}

TEST_F(KeySoundPreparationTest, SlicesLongerThanTheKeyBoundAreSkipped) {
    // 11 s at 8 kHz: short in bytes, but longer than any key sound.
    const Signal click = test::keyClick(8000, 1, 88000, 0, 0.5f);
    const SoundPack pack = test::writeSingleFilePack(dir("long"), {"30"}, {click}, 11000);
    EXPECT_TRUE(KSP::prepare(pack, stereo48k).empty());
    EXPECT_TRUE(log.contains(
        "⚠️ Key sound 30 skipped: longer than 10.0 s (88000 frames at 8000.0 Hz)"));
}

// Packs placed by hand get the floor the import holds them to: a 1 Hz file of ten
// samples would otherwise play for 10 s.
TEST_F(KeySoundPreparationTest, AudioBelowTheLowestKeySoundRateIsRefused) {
    struct Case {
        int rate;
        int frames;
        bool kept;
    };
    for (const Case c : {Case{1, 10, false}, Case{7999, 800, false}, Case{8000, 800, true}}) {
        SCOPED_TRACE(c.rate);
        const std::string folder = "rate" + std::to_string(c.rate);
        const SoundPack pack = test::writeMultiFilePack(
            dir(folder), {{"30", "k.wav"}, {"31", "k.wav"}},
            {{"k.wav", test::keyClick(c.rate, 1, c.frames, 0, 0.5f, c.rate / 8.0f)}});
        log.clear();
        EXPECT_EQ(KSP::prepare(pack, stereo48k).size(), c.kept ? 2u : 0u);
        EXPECT_EQ(log.count("⚠️ Audio file k.wav skipped: " + logNumber(double(c.rate)) +
                            " Hz is below the 8000.0 Hz a key sound needs"),
                  c.kept ? 0 : 1);
    }
    const SoundPack single = test::writeSingleFilePack(
        dir("single"), {"30"}, {test::keyClick(1, 1, 10, 0, 0.5f, 0.125f)}, 10000);
    try {
        KSP::prepare(single, stereo48k);
        ADD_FAILURE() << "prepared";
    } catch (const AudioFileError& error) {
        EXPECT_STREQ(error.what(),
                     "The file \"sound.wav\" has 1.0 Hz, below the 8000.0 Hz a key sound needs");
    }
}

// A float file may be hot; one whose samples lie far beyond full scale is broken and
// would play as full-scale noise.
TEST_F(KeySoundPreparationTest, SamplesFarBeyondTwentyFourDecibelsOverFullScaleAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sample;
        const char* shown; // none: kept
    };
    const Case cases[] = {{1e30f, "1e+30"}, {-1e30f, "-1e+30"}, {inf, "inf"},    {nan, "nan"},
                          {16.0f, "16.0"},  {15.8f, nullptr},   {-4.0f, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        Signal click = test::keyClick(48000, 1, 4800, 10, 0.5f);
        click.samples[200] = c.sample;
        const SoundPack pack = test::writeMultiFilePack(
            dir("hot"), {{"30", "k.wav"}, {"31", "k.wav"}}, {{"k.wav", click}});
        log.clear();
        EXPECT_EQ(KSP::prepare(pack, stereo48k).size(), c.shown ? 0u : 2u);
        if (c.shown) {
            EXPECT_EQ(log.count("⚠️ Key sound 30 skipped: a sample reads " +
                                std::string(c.shown) +
                                ", beyond 24 dB over full scale (15.848932)"),
                      1);
        }
    }
    Signal hot = test::keyClick(48000, 1, 4800, 0, 0.5f);
    hot.samples[100] = 1e30f;
    const SoundPack single = test::writeSingleFilePack(
        dir("hot-single"), {"30", "31"}, {hot, test::keyClick(48000, 1, 4800, 0, 0.5f)}, 100);
    const auto sounds = KSP::prepare(single, stereo48k);
    EXPECT_FALSE(sounds.contains("30"));
    EXPECT_TRUE(sounds.contains("31"));
}

TEST_F(KeySoundPreparationTest, AFileWithoutFramesIsReportedOnceForWhatItIs) {
    const SoundPack pack = test::writeMultiFilePack(
        dir("empty-file"), {{"30", "none.wav"}, {"31", "none.wav"}, {"32", "ok.wav"}},
        {{"none.wav", Signal{44100, 1, {}}}, {"ok.wav", test::keyClick(44100, 1, 4410, 0, 0.5f)}});
    EXPECT_THAT(KSP::prepare(pack, stereo48k), testing::SizeIs(1));
    EXPECT_EQ(log.count("⚠️ Audio file none.wav holds no audio; its keys have no sound"), 1);
    EXPECT_FALSE(log.contains("Failed to create output buffer"));
}

TEST_F(KeySoundPreparationTest, APackOverItsByteBoundIsRefusedWithAClearError) {
    // Four keys of 4800 frames (equal channels, so kept as one 16-bit channel each) keep
    // 37.5 KiB; the last one's float stereo samples (37.5 KiB) must fit beside the three
    // kept before it while they are decoded and converted: 60 KiB is not enough.
    std::vector<Signal> slices(4, test::keyClick(48000, 2, 4800, 0, 0.5f));
    const SoundPack pack =
        test::writeSingleFilePack(dir("big"), {"30", "31", "32", "33"}, slices, 100);
    EXPECT_THAT(KSP::prepare(pack, stereo48k, {10, 200 * 1024}), testing::SizeIs(4));
    try {
        KSP::prepare(pack, stereo48k, {10, 60 * 1024});
        ADD_FAILURE() << "prepared";
    } catch (const SoundPackError& error) {
        EXPECT_STREQ(error.what(),
                     "Invalid format: the key sounds need more than 0.1 MiB at the output format "
                     "2 ch, 48000 Hz, Float32, deinterleaved; the pack is not used");
    }
}

TEST_F(KeySoundPreparationTest, EmptyPackPreparesNothing) {
    const SoundPack pack = test::writePack(
        dir("empty"), R"({"id": "e", "name": "E", "key_define_type": "multi", "defines": {}})");
    EXPECT_TRUE(KSP::prepare(pack, stereo48k).empty());
    EXPECT_TRUE(log.contains("✅ Prepared 0 key sounds (0.0 KB total)"));
}

} // namespace
} // namespace tavik
