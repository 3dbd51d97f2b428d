// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VoiceMixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gmock/gmock.h>
#include <limits>
#include <memory>
#include <thread>

namespace tavik {
namespace {

std::shared_ptr<const PcmSound> stored(const AudioBuffer& buffer) {
    return std::make_shared<const PcmSound>(buffer);
}

// A stereo sound of `frames` frames holding `level` on the left and -`level` on the right.
std::shared_ptr<const PcmSound> constant(std::uint32_t frames, float level,
                                         std::uint32_t channels = 2) {
    AudioBuffer buffer(AudioFormat{48000, channels}, frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        std::fill_n(buffer.channel(c), frames, c == 0 ? level : -level);
    buffer.setFrameLength(frames);
    return stored(buffer);
}

// Renders the next `frames` frames as an output does that plays what it renders at once:
// the commands take effect at the first frame not yet rendered.
std::vector<float> renderNext(VoiceMixer& mixer, std::uint64_t& frame, std::uint32_t frames,
                              std::uint32_t channels = 2) {
    std::vector<float> out(std::size_t(frames) * channels, 99.0f);
    mixer.applyCommands(frame);
    mixer.render(out.data(), frame, frames, channels);
    frame += frames;
    mixer.forgetBefore(frame);
    return out;
}

// Mixers outside the fixture are made on the heap: the fake stack of AddressSanitizer's
// use-after-return check does not keep their 64-byte alignment.
class VoiceMixerTest : public testing::Test {
protected:
    std::vector<float> render(std::uint32_t frames) { return renderNext(mixer, frame, frames); }
    int play(std::shared_ptr<const PcmSound> buffer, float volume) {
        const int voice = mixer.attachVoice();
        mixer.setVoiceVolume(voice, volume);
        mixer.scheduleBuffer(voice, std::move(buffer));
        mixer.playVoice(voice);
        return voice;
    }

    VoiceMixer mixer;
    std::uint64_t frame = 0;
};

TEST_F(VoiceMixerTest, OffersAFixedNumberOfVoices) {
    for (int i = 0; i < VoiceMixer::maxVoices; ++i)
        EXPECT_EQ(mixer.attachVoice(), i);
    EXPECT_EQ(mixer.attachVoice(), -1);
    EXPECT_EQ(mixer.voiceCount(), VoiceMixer::maxVoices);
}

TEST_F(VoiceMixerTest, PlaysAScheduledBufferOnceAtItsVolume) {
    play(constant(100, 0.25f), 2.0f); // a volume above 1 is applied as gain
    const auto out = render(150);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_FLOAT_EQ(out[2 * 99], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 100], 0.0f); // played once, then silence
    EXPECT_THAT(render(10), testing::Each(0.0f));
}

// A ramp read at another rate: linear interpolation of a line is exact, so every output
// frame shows where the voice read, block after block, and where the sound ended.
TEST_F(VoiceMixerTest, AVoiceReadsItsSoundAtItsPlaybackRate) {
    constexpr std::uint32_t length = 1000;
    AudioBuffer line(AudioFormat{48000, 1}, length);
    for (std::uint32_t i = 0; i < length; ++i)
        line.channel(0)[i] = static_cast<float>(i) / length * 0.5f;
    line.setFrameLength(length);
    const auto ramp = stored(line);
    // Each stored sample is within half a step of the line.
    const float tolerance = 1e-5f + ramp->scale() / 2;
    for (const float rate : {0.97f, 1.0f, 1.03f}) {
        SCOPED_TRACE(rate);
        auto rated = std::make_unique<VoiceMixer>();
        const int voice = rated->attachVoice();
        rated->setVoiceVolume(voice, 1.0f);
        rated->scheduleBuffer(voice, ramp);
        rated->setVoicePlaybackRate(voice, rate);
        rated->playVoice(voice);
        const auto expectedFrames =
            static_cast<std::uint32_t>(std::ceil(static_cast<double>(length - 1) / rate));
        std::vector<float> out;
        std::uint64_t at = 0;
        for (std::uint32_t block : {1u, 63u, 256u, 900u}) { // odd block sizes on purpose
            const auto part = renderNext(*rated, at, block);
            out.insert(out.end(), part.begin(), part.end());
        }
        // The first frame is the sound's first sample: no delay.
        EXPECT_FLOAT_EQ(out[0], 0.0f);
        for (std::uint32_t f = 0; f + 1 < expectedFrames; ++f)
            ASSERT_NEAR(out[2 * f], f * rate / length * 0.5f, tolerance) << f;
        // Past the end of the sound (and its last interpolated step) the voice is silent.
        for (std::uint32_t f = expectedFrames + 1; f < out.size() / 2; ++f)
            ASSERT_EQ(out[2 * f], 0.0f) << f;
        EXPECT_EQ(rated->voiceState(voice, at).buffer, nullptr);
    }
}

// A rate reaches the sound that has not started yet; the next scheduled sound reads at 1
// again, and a rate that comes after a sound's first frame leaves that sound as it is.
TEST_F(VoiceMixerTest, SchedulingASoundResetsTheRate) {
    const int voice = mixer.attachVoice();
    mixer.setVoiceVolume(voice, 1.0f);
    mixer.scheduleBuffer(voice, constant(100, 0.25f));
    mixer.setVoicePlaybackRate(voice, 1.02f);
    mixer.setVoicePlaybackRate(voice, 0.0f); // refused: not a rate
    mixer.setVoicePlaybackRate(voice, std::numeric_limits<float>::quiet_NaN());
    mixer.playVoice(voice);
    render(1);
    EXPECT_FLOAT_EQ(mixer.voiceState(voice, frame).rate, 1.02f);
    mixer.scheduleBuffer(voice, constant(100, 0.25f));
    render(1);
    EXPECT_EQ(mixer.voiceState(voice, frame).rate, 1.0f);
    EXPECT_EQ(mixer.soundingUntil(), frame + 99);
    mixer.setVoicePlaybackRate(voice, 0.5f); // after its first frame: ignored
    render(1);
    EXPECT_EQ(mixer.voiceState(voice, frame).rate, 1.0f);
    mixer.stopVoice(voice);
    mixer.scheduleBuffer(voice, constant(100, 0.25f));
    mixer.setVoicePlaybackRate(voice, 0.5f);
    mixer.playVoice(voice);
    render(1);
    EXPECT_EQ(mixer.soundingUntil(), frame - 1 + 200); // 100 frames at half speed
}

TEST_F(VoiceMixerTest, StaysSilentUntilTheVoicePlays) {
    const int voice = mixer.attachVoice();
    mixer.scheduleBuffer(voice, constant(100, 0.25f));
    EXPECT_FALSE(mixer.isVoicePlaying(voice));
    EXPECT_THAT(render(50), testing::Each(0.0f));
    mixer.playVoice(voice);
    EXPECT_TRUE(mixer.isVoicePlaying(voice));
    EXPECT_FLOAT_EQ(render(1)[0], 0.25f); // from the buffer's start
}

// Front left and right come first in every output: mono plays on those two only, so a
// surround output neither sounds it from the LFE nor makes it louder than stereo.
TEST_F(VoiceMixerTest, MapsSoundChannelsOntoTheOutputsFront) {
    struct Case {
        std::uint32_t soundChannels;
        std::uint32_t outputChannels;
        std::vector<float> firstFrame; // the sound holds 0.25 on its left, -0.25 elsewhere
    };
    const std::vector<Case> cases = {
        {1, 1, {0.25f}},
        {1, 2, {0.25f, 0.25f}},
        {1, 6, {0.25f, 0.25f, 0, 0, 0, 0}},
        {2, 2, {0.25f, -0.25f}},
        {2, 6, {0.25f, -0.25f, 0, 0, 0, 0}},
        {6, 6, {0.25f, -0.25f, -0.25f, -0.25f, -0.25f, -0.25f}},
    };
    for (const auto& c : cases) {
        auto fresh = std::make_unique<VoiceMixer>();
        const int voice = fresh->attachVoice();
        fresh->scheduleBuffer(voice, constant(10, 0.25f, c.soundChannels));
        fresh->playVoice(voice);
        std::uint64_t start = 0;
        const auto out = renderNext(*fresh, start, 1, c.outputChannels);
        EXPECT_EQ(out, c.firstFrame) << c.soundChannels << " into " << c.outputChannels;
    }
}

// Whatever gain or sample comes in, the server never gets a non-finite sample.
TEST_F(VoiceMixerTest, NonFiniteVolumesAndSamplesNeverReachTheOutput) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float volume;
        float sample;
    };
    for (const auto& c : std::vector<Case>{{inf, 0.5f},
                                           {-inf, 0.5f},
                                           {nan, 0.5f},
                                           {static_cast<float>(1e39), 0.5f},
                                           {1.0f, nan},
                                           {1.0f, inf},
                                           {1.0f, -inf}}) {
        auto fresh = std::make_unique<VoiceMixer>();
        const int loud = fresh->attachVoice();
        fresh->setVoiceVolume(loud, c.volume);
        fresh->scheduleBuffer(loud, constant(100, c.sample));
        fresh->playVoice(loud);
        const int plain = fresh->attachVoice(); // another voice sounds beside it
        fresh->scheduleBuffer(plain, constant(100, 0.1f));
        fresh->playVoice(plain);
        std::uint64_t start = 0;
        for (const float sample : renderNext(*fresh, start, 100)) {
            ASSERT_TRUE(std::isfinite(sample)) << c.volume << " x " << c.sample;
            ASSERT_LE(std::fabs(sample), 1.0f);
        }
    }
}

TEST_F(VoiceMixerTest, ACutSoundFadesOutQuickly) {
    const int voice = play(constant(1000, 0.5f), 1.0f);
    render(100);
    mixer.stopVoice(voice);
    EXPECT_FALSE(mixer.isVoicePlaying(voice));
    const auto out = render(100);
    EXPECT_LT(out[0], 0.5f);
    EXPECT_GT(out[0], 0.4f); // no jump to silence
    for (std::uint32_t f = 1; f < VoiceMixer::cutFadeFrames; ++f)
        EXPECT_LE(out[2 * f], out[2 * (f - 1)]);
    EXPECT_FLOAT_EQ(out[2 * VoiceMixer::cutFadeFrames], 0.0f);
}

TEST_F(VoiceMixerTest, AVolumeChangeGlidesInsteadOfJumping) {
    const int voice = play(constant(1000, 0.5f), 1.0f);
    render(10);
    mixer.setVoiceVolume(voice, 0.0f);
    const auto out = render(VoiceMixer::volumeGlideFrames);
    EXPECT_LT(out[0], 0.5f);
    EXPECT_GT(out[0], 0.49f);
    for (std::uint32_t f = 1; f < VoiceMixer::volumeGlideFrames; ++f)
        EXPECT_NEAR(out[2 * (f - 1)] - out[2 * f], 0.5f / VoiceMixer::volumeGlideFrames, 1e-6f);
    EXPECT_THAT(render(10), testing::Each(testing::FloatNear(0.0f, 1e-6f)));
}

TEST_F(VoiceMixerTest, SoftLimitsTheMixBelowFullScale) {
    for (int i = 0; i < 10; ++i)
        play(constant(100, 0.5f), 1.0f);
    const auto out = render(1);
    EXPECT_NEAR(out[0], 0.8f + 0.2f * 21 / 22, 1e-6f); // the sum, 5.0, on the curve below
    EXPECT_LT(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], -out[0]);
}

// One sample of `level` through a mixer of its own, as the output gets it.
float limited(float level) {
    auto single = std::make_unique<VoiceMixer>();
    const int voice = single->attachVoice();
    single->scheduleBuffer(voice, constant(1, level));
    single->playVoice(voice);
    std::uint64_t start = 0;
    return renderNext(*single, start, 1)[0];
}

// Linear up to the knee at 0.8; above it y = 0.8 + 0.2 e / (1 + e) with e = (x - 0.8) / 0.2,
// which leaves the knee with slope 1 and approaches 1.0 without reaching it.
TEST(VoiceMixerLimiterTest, FollowsItsCurveAboveTheKnee) {
    const struct {
        float level;
        float expected;
    } cases[] = {
        {0.3f, 0.3f},
        {0.8f, 0.8f},
        {0.85f, 0.84f},
        {0.9f, 0.8f + 0.2f / 3},
        {1.0f, 0.9f},
        {1.5f, 0.8f + 0.2f * 3.5f / 4.5f},
        {4.0f, 0.8f + 0.2f * 16 / 17},
        {-0.9f, -0.8f - 0.2f / 3},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(limited(c.level), c.expected, 1e-6f) << c.level;
}

TEST(VoiceMixerLimiterTest, IsContinuousAtTheKneeAndKeepsRisingPastIt) {
    // Just past the knee the curve still has slope 1: no step, no bend.
    const float knee = VoiceMixer::limiterKnee;
    EXPECT_NEAR(limited(knee + 1e-3f) - limited(knee), 1e-3f, 1e-5f);
    float previous = limited(0.7f);
    for (float level = 0.71f; level < 3.0f; level += 0.01f) {
        const float out = limited(level);
        EXPECT_GT(out, previous) << level;
        EXPECT_LT(out, 1.0f) << level;
        previous = out;
    }
}

TEST_F(VoiceMixerTest, FinishedBuffersAreReleasedOnTheControlSide) {
    auto buffer = constant(10, 0.5f);
    const std::weak_ptr<const PcmSound> watch = buffer;
    const int voice = play(std::move(buffer), 1.0f);
    render(20);                        // the sound ends here
    EXPECT_FALSE(watch.expired());     // the audio side only handed it back
    mixer.setVoiceVolume(voice, 0.5f); // the next command drops what came back
    EXPECT_TRUE(watch.expired());
}

TEST_F(VoiceMixerTest, ResetForgetsPendingCommandsAndSounds) {
    const int voice = play(constant(1000, 0.5f), 1.0f);
    render(10);
    const int second = mixer.attachVoice();
    mixer.scheduleBuffer(second, constant(1000, 0.5f));
    mixer.playVoice(second);
    mixer.reset();
    EXPECT_FALSE(mixer.isVoicePlaying(voice));
    EXPECT_THAT(render(10), testing::Each(0.0f));
    EXPECT_EQ(mixer.voiceState(voice, frame).buffer, nullptr);
}

// The end of everything that sounds: sounds to their end, cut ones to the end of their
// fade; a buffer scheduled on a voice that does not play does not count.
TEST_F(VoiceMixerTest, SoundsUntilTheLastSoundOrFadeEnds) {
    EXPECT_EQ(mixer.soundingUntil(), 0u);
    const int voice = play(constant(100, 0.5f), 1.0f);
    render(10);
    EXPECT_EQ(mixer.soundingUntil(), 100u);
    const int other = play(constant(1000, 0.5f), 1.0f);
    render(10);
    EXPECT_EQ(mixer.soundingUntil(), 1010u);
    mixer.stopVoice(other);
    render(10);
    EXPECT_EQ(mixer.soundingUntil(), 100u); // its fade ends at 20 + 64
    mixer.stopVoice(voice);
    render(1);
    EXPECT_EQ(mixer.soundingUntil(), 30u + VoiceMixer::cutFadeFrames);
    const int idle = mixer.attachVoice();
    mixer.scheduleBuffer(idle, constant(1000, 0.5f));
    render(1);
    EXPECT_EQ(mixer.soundingUntil(), 30u + VoiceMixer::cutFadeFrames);
}

// A cut fades in steps fixed when it happens, whatever the blocks it is rendered in: the
// fade is the same for blocks of 1 to 1024 frames, falls evenly and ends at silence
// without a jump.
TEST(VoiceMixerFadeTest, TheCutFadeIsTheSameInEveryBlockSize) {
    constexpr float level = 0.5f;
    constexpr std::uint64_t cutAt = 100;
    constexpr std::uint32_t span = VoiceMixer::cutFadeFrames + 16;
    std::vector<float> first;
    for (std::uint32_t block = 1; block <= 1024; ++block) {
        auto mixer = std::make_unique<VoiceMixer>();
        const int voice = mixer->attachVoice();
        mixer->scheduleBuffer(voice, constant(4000, level));
        mixer->playVoice(voice);
        std::uint64_t frame = 0;
        renderNext(*mixer, frame, static_cast<std::uint32_t>(cutAt));
        mixer->stopVoice(voice);
        std::vector<float> left;
        while (left.size() < span) {
            const auto out = renderNext(*mixer, frame, block);
            for (std::size_t f = 0; f < out.size() / 2 && left.size() < span; ++f)
                left.push_back(out[2 * f]);
        }
        float previous = level;
        for (std::uint32_t f = 0; f < span; ++f) {
            ASSERT_LE(left[f], previous) << "block " << block << ", frame " << f;
            ASSERT_LE(previous - left[f], level / VoiceMixer::cutFadeFrames + 1e-6f)
                << "a jump, block " << block << ", frame " << f;
            previous = left[f];
        }
        ASSERT_EQ(left[VoiceMixer::cutFadeFrames - 1], 0.0f) << "block " << block;
        if (first.empty())
            first = left;
        ASSERT_EQ(left, first) << "block " << block;
    }
}

// What an output relies on to replace what it has queued: rendering from a frame again,
// in other blocks, gives the same samples, and a sound added there changes nothing
// before it and adds exactly itself after it.
TEST(VoiceMixerTimelineTest, RenderingAgainContinuesSampleForSample) {
    auto mixer = std::make_unique<VoiceMixer>();
    const int tone = mixer->attachVoice();
    const int click = mixer->attachVoice();
    AudioBuffer wave(AudioFormat{48000, 2}, 4000);
    for (std::uint32_t f = 0; f < 4000; ++f)
        wave.channel(0)[f] = wave.channel(1)[f] = 0.3f * std::sin(0.05f * float(f));
    wave.setFrameLength(4000);
    const auto sine = stored(wave);
    mixer->setVoiceVolume(tone, 0.9f);
    mixer->scheduleBuffer(tone, sine);
    mixer->playVoice(tone);
    mixer->applyCommands(10);
    std::vector<float> ahead(2 * 1000);
    mixer->render(ahead.data(), 0, 1000, 2); // written ahead, up to frame 1000

    // A press placed at frame 300: everything from there is written again.
    mixer->scheduleBuffer(click, constant(50, 0.25f));
    mixer->playVoice(click);
    mixer->applyCommands(300);
    std::vector<float> again(2 * 700);
    for (std::uint32_t from = 300; from < 1000; from += 7)
        mixer->render(again.data() + 2 * (from - 300), from, std::min(7u, 1000 - from), 2);
    for (std::uint32_t f = 300; f < 1000; ++f) {
        const float added = f < 350 ? 0.25f : 0.0f;
        ASSERT_FLOAT_EQ(again[2 * (f - 300)], ahead[2 * f] + added) << f;
    }
    EXPECT_EQ(ahead[2 * 9], 0.0f); // the tone starts where its commands took effect
    EXPECT_NE(ahead[2 * 11], 0.0f);
}

// A key-press thread and a render thread at once (run under ThreadSanitizer too): every
// buffer handed over is released by the control side, never by the render thread, both
// when the mix is rendered as it plays and when it is rendered ahead and again from an
// earlier frame, as the sound servers' output does.
TEST(VoiceMixerThreadsTest, BuffersAreNeverFreedOnTheRenderThread) {
    for (const bool renderAhead : {false, true}) {
        auto mixer = std::make_unique<VoiceMixer>();
        constexpr int voices = 10;
        for (int v = 0; v < voices; ++v)
            mixer->attachVoice();
        std::atomic<std::thread::id> renderThread{};
        std::atomic<int> created{0};
        std::atomic<int> freed{0};
        std::atomic<int> freedOnRenderThread{0};
        const auto sound = [&](std::uint32_t frames) {
            ++created;
            AudioBuffer samples({48000, 2}, frames);
            samples.setFrameLength(frames);
            return std::shared_ptr<const PcmSound>(new PcmSound(samples), [&](const PcmSound* b) {
                if (std::this_thread::get_id() == renderThread.load())
                    ++freedOnRenderThread;
                ++freed;
                delete b;
            });
        };
        std::atomic<bool> producing{true};
        std::thread render([&] {
            renderThread.store(std::this_thread::get_id());
            std::vector<float> out(256 * 2);
            std::uint64_t frame = 0;
            while (producing.load()) {
                mixer->applyCommands(frame);
                mixer->render(out.data(), frame, renderAhead ? 256 : 64, 2);
                if (renderAhead)
                    mixer->render(out.data(), frame + 32, 64, 2);
                frame += 64;
                mixer->forgetBefore(frame);
            }
        });
        while (renderThread.load() == std::thread::id{})
            std::this_thread::yield();
        for (int press = 0; press < 3000; ++press) {
            const int voice = press % voices;
            mixer->stopVoice(voice);
            mixer->setVoiceVolume(voice, 0.5f);
            mixer->scheduleBuffer(voice, sound(32 + press % 200));
            mixer->playVoice(voice);
        }
        producing.store(false);
        render.join();
        mixer->reset(); // the control side drops what is left
        EXPECT_EQ(freedOnRenderThread.load(), 0) << "rendering ahead: " << renderAhead;
        EXPECT_EQ(freed.load(), created.load()) << "rendering ahead: " << renderAhead;
    }
}

} // namespace
} // namespace tavik
