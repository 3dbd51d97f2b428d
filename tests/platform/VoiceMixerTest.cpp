// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VoiceMixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gmock/gmock.h>
#include <limits>
#include <thread>

namespace tavik {
namespace {

// A stereo buffer of `frames` frames holding `level` on the left and -`level` on the right.
std::shared_ptr<const AudioBuffer> constant(std::uint32_t frames, float level,
                                            std::uint32_t channels = 2) {
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat{48000, channels}, frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        std::fill_n(buffer->channel(c), frames, c == 0 ? level : -level);
    buffer->setFrameLength(frames);
    return buffer;
}

class VoiceMixerTest : public testing::Test {
protected:
    std::vector<float> render(std::uint32_t frames) {
        std::vector<float> out(frames * 2, 99.0f);
        mixer.render(out.data(), frames, 2);
        return out;
    }
    int play(std::shared_ptr<const AudioBuffer> buffer, float volume) {
        const int voice = mixer.attachVoice();
        mixer.setVoiceVolume(voice, volume);
        mixer.scheduleBuffer(voice, std::move(buffer));
        mixer.playVoice(voice);
        return voice;
    }

    VoiceMixer mixer;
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
    auto ramp = std::make_shared<AudioBuffer>(AudioFormat{48000, 1}, length);
    for (std::uint32_t i = 0; i < length; ++i)
        ramp->channel(0)[i] = static_cast<float>(i) / length * 0.5f;
    ramp->setFrameLength(length);
    for (const float rate : {0.97f, 1.0f, 1.03f}) {
        SCOPED_TRACE(rate);
        VoiceMixer rated;
        const int voice = rated.attachVoice();
        rated.setVoiceVolume(voice, 1.0f);
        rated.scheduleBuffer(voice, ramp);
        rated.setVoicePlaybackRate(voice, rate);
        rated.playVoice(voice);
        const auto expectedFrames =
            static_cast<std::uint32_t>(std::ceil(static_cast<double>(length - 1) / rate));
        std::vector<float> out;
        for (std::uint32_t block : {1u, 63u, 256u, 900u}) { // odd block sizes on purpose
            std::vector<float> part(block * 2);
            rated.render(part.data(), block, 2);
            out.insert(out.end(), part.begin(), part.end());
        }
        // The first frame is the sound's first sample: no delay.
        EXPECT_FLOAT_EQ(out[0], 0.0f);
        for (std::uint32_t f = 0; f + 1 < expectedFrames; ++f)
            ASSERT_NEAR(out[2 * f], f * rate / length * 0.5f, 1e-5f) << f;
        // Past the end of the sound (and its last interpolated step) the voice is silent.
        for (std::uint32_t f = expectedFrames + 1; f < out.size() / 2; ++f)
            ASSERT_EQ(out[2 * f], 0.0f) << f;
        EXPECT_EQ(rated.voiceState(voice).buffer, nullptr);
    }
}

TEST_F(VoiceMixerTest, SchedulingASoundResetsTheRate) {
    const int voice = play(constant(100, 0.25f), 1.0f);
    mixer.setVoicePlaybackRate(voice, 1.02f);
    mixer.setVoicePlaybackRate(voice, 0.0f); // refused: not a rate
    mixer.setVoicePlaybackRate(voice, std::numeric_limits<float>::quiet_NaN());
    render(1);
    EXPECT_FLOAT_EQ(mixer.voiceState(voice).rate, 1.02f);
    mixer.scheduleBuffer(voice, constant(100, 0.25f));
    render(1);
    EXPECT_EQ(mixer.voiceState(voice).rate, 1.0f);
    EXPECT_EQ(mixer.framesToRender(voice), 99u);
    mixer.setVoicePlaybackRate(voice, 0.5f);
    render(1);
    EXPECT_EQ(mixer.framesToRender(voice), 197u); // 98.5 frames left at half speed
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
        VoiceMixer fresh;
        const int voice = fresh.attachVoice();
        fresh.scheduleBuffer(voice, constant(10, 0.25f, c.soundChannels));
        fresh.playVoice(voice);
        std::vector<float> out(c.outputChannels, 99.0f);
        fresh.render(out.data(), 1, c.outputChannels);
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
        VoiceMixer fresh;
        const int loud = fresh.attachVoice();
        fresh.setVoiceVolume(loud, c.volume);
        fresh.scheduleBuffer(loud, constant(100, c.sample));
        fresh.playVoice(loud);
        const int plain = fresh.attachVoice(); // another voice sounds beside it
        fresh.scheduleBuffer(plain, constant(100, 0.1f));
        fresh.playVoice(plain);
        std::vector<float> out(200);
        fresh.render(out.data(), 100, 2);
        for (const float sample : out) {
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

TEST_F(VoiceMixerTest, AVolumeChangeGlidesOverOneBlock) {
    const int voice = play(constant(1000, 0.5f), 1.0f);
    render(10);
    mixer.setVoiceVolume(voice, 0.0f);
    const auto out = render(100);
    EXPECT_LT(out[0], 0.5f);
    EXPECT_GT(out[0], 0.49f);
    EXPECT_NEAR(out[2 * 99], 0.0f, 1e-6f);
    EXPECT_THAT(render(10), testing::Each(testing::FloatNear(0.0f, 1e-6f)));
}

TEST_F(VoiceMixerTest, SoftLimitsTheMixBelowFullScale) {
    for (int i = 0; i < 10; ++i)
        play(constant(100, 0.5f), 1.0f);
    const auto out = render(1);
    EXPECT_GT(out[0], VoiceMixer::limiterKnee);
    EXPECT_LT(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], -out[0]);

    // Below the knee nothing changes; above it the curve keeps rising.
    float previous = 0;
    for (const float level : {0.3f, 0.8f, 0.9f, 1.5f, 4.0f}) {
        VoiceMixer single;
        const int voice = single.attachVoice();
        single.scheduleBuffer(voice, constant(1, level));
        single.playVoice(voice);
        float out[2];
        single.render(out, 1, 2);
        if (level <= VoiceMixer::limiterKnee) {
            EXPECT_FLOAT_EQ(out[0], level);
        }
        EXPECT_GT(out[0], previous);
        EXPECT_LT(out[0], 1.0f);
        previous = out[0];
    }
}

TEST_F(VoiceMixerTest, FinishedBuffersAreReleasedOnTheControlSide) {
    auto buffer = constant(10, 0.5f);
    const std::weak_ptr<const AudioBuffer> watch = buffer;
    play(std::move(buffer), 1.0f);
    render(20);                    // the sound ends here
    EXPECT_FALSE(watch.expired()); // the audio side only handed it back
    mixer.releaseFinishedBuffers();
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
    EXPECT_EQ(mixer.voiceState(voice).buffer, nullptr);
}

// Quiet means the next render is silence whatever happens on the audio side alone: what
// decides when a stream may stop being fed.
TEST_F(VoiceMixerTest, IsQuietOnlyWhenNothingSoundsAndNoCommandWaits) {
    EXPECT_TRUE(mixer.isQuiet());
    EXPECT_EQ(mixer.pendingCommands(), 0u);

    const int voice = play(constant(100, 0.5f), 1.0f);
    EXPECT_EQ(mixer.pendingCommands(), 3u);
    EXPECT_FALSE(mixer.isQuiet()); // commands wait
    render(50);
    EXPECT_EQ(mixer.pendingCommands(), 0u);
    EXPECT_FALSE(mixer.isQuiet()); // the sound is half played
    render(50);
    EXPECT_TRUE(mixer.isQuiet()); // ended; the voice still counts as playing
    EXPECT_TRUE(mixer.isVoicePlaying(voice));

    // A volume change for a silent voice is a command like any other.
    mixer.setVoiceVolume(voice, 0.5f);
    EXPECT_FALSE(mixer.isQuiet());
    render(1);
    EXPECT_TRUE(mixer.isQuiet());

    // A cut sound is not quiet until its fade has ended.
    mixer.scheduleBuffer(voice, constant(1000, 0.5f));
    render(10);
    mixer.stopVoice(voice);
    render(1);
    EXPECT_FALSE(mixer.isQuiet());
    render(VoiceMixer::cutFadeFrames);
    EXPECT_TRUE(mixer.isQuiet());

    // A buffer scheduled on a voice that is not playing makes no sound.
    const int idle = mixer.attachVoice();
    mixer.scheduleBuffer(idle, constant(1000, 0.5f));
    render(1);
    EXPECT_TRUE(mixer.isQuiet());
}
// The mixed stream's way: voices are added, unlimited, to what the mix already holds, and
// the mix is limited as it is written out, like render() limits its own.
TEST_F(VoiceMixerTest, AddedVoicesSumOntoAMixThatIsLimitedLater) {
    const int first = play(constant(4, 0.5f), 1.0f);
    const int second = play(constant(2, 0.5f), 0.5f);
    mixer.applyCommands();
    std::vector<float> mix = {0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f};
    mixer.addVoice(first, mix.data(), 4, 2);
    mixer.addVoice(second, mix.data(), 2, 2);
    EXPECT_THAT(mix, testing::ElementsAre(1.0f, -1.0f, 1.0f, -1.0f, 0.75f, -0.75f, 0.75f, -0.75f));
    EXPECT_EQ(mixer.framesToRender(first), 0u);
    EXPECT_EQ(mixer.framesToRender(second), 0u);

    std::vector<float> out(mix.size());
    VoiceMixer::limitInto(mix.data(), out.data(), static_cast<std::uint32_t>(mix.size()));
    VoiceMixer reference;
    const int voice = reference.attachVoice();
    reference.scheduleBuffer(voice, constant(1, 1.0f));
    reference.playVoice(voice);
    float limited[2];
    reference.render(limited, 1, 2);
    EXPECT_FLOAT_EQ(out[0], limited[0]);
    EXPECT_FLOAT_EQ(out[1], limited[1]);
    EXPECT_FLOAT_EQ(out[4], 0.75f); // below the knee: unchanged
    // A mix that is not a number never reaches the output.
    const float broken[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    VoiceMixer::limitInto(broken, out.data(), 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

// A key-press thread and a render thread at once (run under ThreadSanitizer too): every
// buffer handed over is released by the control side, never by the render thread, in
// every way of rendering: the mix, voice by voice, and voices added to a mix.
TEST(VoiceMixerThreadsTest, BuffersAreNeverFreedOnTheRenderThread) {
    enum class Rendering { mix, voiceByVoice, addedToAMix };
    for (const Rendering rendering :
         {Rendering::mix, Rendering::voiceByVoice, Rendering::addedToAMix}) {
        VoiceMixer mixer;
        constexpr int voices = 10;
        for (int v = 0; v < voices; ++v)
            mixer.attachVoice();
        std::atomic<std::thread::id> renderThread{};
        std::atomic<int> created{0};
        std::atomic<int> freed{0};
        std::atomic<int> freedOnRenderThread{0};
        const auto sound = [&](std::uint32_t frames) {
            ++created;
            auto* buffer = new AudioBuffer({48000, 2}, frames);
            buffer->setFrameLength(frames);
            return std::shared_ptr<const AudioBuffer>(buffer, [&](const AudioBuffer* b) {
                if (std::this_thread::get_id() == renderThread.load())
                    ++freedOnRenderThread;
                ++freed;
                delete b;
            });
        };
        std::atomic<bool> producing{true};
        std::thread render([&] {
            renderThread.store(std::this_thread::get_id());
            std::vector<float> out(64 * 2);
            while (producing.load()) {
                if (rendering == Rendering::mix) {
                    mixer.render(out.data(), 64, 2);
                    continue;
                }
                mixer.applyCommands();
                for (int v = 0; v < voices; ++v) {
                    // Sounds longer than the mix have the rest rendered away.
                    if (rendering == Rendering::addedToAMix && mixer.startsSound(v))
                        mixer.addVoice(v, out.data(), std::min(mixer.framesToRender(v), 64u), 2);
                    while (mixer.framesToRender(v) > 0)
                        mixer.renderVoice(v, out.data(), 64, 2);
                }
            }
        });
        while (renderThread.load() == std::thread::id{})
            std::this_thread::yield();
        for (int press = 0; press < 3000; ++press) {
            const int voice = press % voices;
            mixer.stopVoice(voice);
            mixer.setVoiceVolume(voice, 0.5f);
            mixer.scheduleBuffer(voice, sound(32 + press % 200));
            mixer.playVoice(voice);
        }
        producing.store(false);
        render.join();
        mixer.reset(); // the control side drops what is left
        EXPECT_EQ(freedOnRenderThread.load(), 0) << "rendering " << int(rendering);
        EXPECT_EQ(freed.load(), created.load()) << "rendering " << int(rendering);
    }
}

} // namespace
} // namespace tavik
