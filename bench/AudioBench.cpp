// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks of the audio path: preparing a pack, a key press (also into the PulseAudio
// backend) and the mix of ten voices. See README.md beside this file.
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ResourceLocator.h"
#include "platform/VoiceMixer.h"
#include "platform/offline/OfflineAudioBackend.h"
#include "platform/pulse/PulseAudioBackend.h"
#include "services/AudioEngine.h"
#include "services/KeySoundPreparation.h"
#include "services/SoundPackLoader.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <thread>

namespace tavik {
namespace {

namespace fs = std::filesystem;

constexpr int keyCount = 104; // a full keyboard

// A key click: a short noise burst into a decaying resonance, `seconds` long.
std::vector<float> click(int rate, int channels, double seconds, int variant) {
    const int frames = static_cast<int>(rate * seconds);
    std::vector<float> samples(std::size_t(frames) * channels);
    std::uint32_t noise = 12345u + variant;
    const float frequency = 1800.0f + 37.0f * variant;
    for (int f = 0; f < frames; ++f) {
        noise = noise * 1664525u + 1013904223u;
        const float t = static_cast<float>(f) / rate;
        const float burst = f < rate / 500 ? (static_cast<float>(noise >> 8) / 8388608.0f - 1) : 0;
        const float value =
            0.4f * burst + 0.5f * std::exp(-t * 60) * std::sin(6.2831853f * frequency * t);
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(f) * channels + c] = value;
    }
    return samples;
}

void writeFlac(const fs::path& path, int rate, int channels, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

// Stand-ins of the two layouts, used when no built-in pack is there, and always as a
// fixed reference: every key 200 ms, FLAC as the built-in packs ship.
SoundPack syntheticPack(const fs::path& root, bool singleFile, int rate, int channels) {
    const std::string id = std::string(singleFile ? "synthetic-single-" : "synthetic-multi-") +
                           std::to_string(rate / 1000) + "k-" + std::to_string(channels) + "ch";
    const fs::path folder = root / id;
    fs::create_directories(folder);
    nlohmann::json defines = nlohmann::json::object();
    std::vector<float> all;
    for (int k = 0; k < keyCount; ++k) {
        const auto sound = click(rate, channels, 0.2, k);
        const std::string key = std::to_string(k + 1);
        if (singleFile) {
            all.insert(all.end(), sound.begin(), sound.end());
            defines[key] = {200.0 * k, 200.0};
        } else {
            writeFlac(folder / (key + ".flac"), rate, channels, sound);
            defines[key] = key + ".flac";
        }
    }
    nlohmann::json config = {{"id", id}, {"name", id}, {"defines", defines}};
    config["key_define_type"] = singleFile ? "single" : "multi";
    if (singleFile) {
        writeFlac(folder / "sound.flac", rate, channels, all);
        config["sound"] = "sound.flac";
    }
    std::ofstream(folder / "config.json") << config.dump();
    SoundPackLoader loader;
    return loader.loadSoundPackAt(folder, id);
}

fs::path scratchDirectory() {
    static const fs::path directory = [] {
        auto path = fs::temp_directory_path() / ("tavik-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return directory;
}

std::vector<SoundPack> packsToPrepare() {
    std::vector<SoundPack> packs;
    SoundPackLoader loader;
    loader.loadAllAvailableSoundPacks(); // the built-in packs, when the build made them
    for (const auto& [id, pack] : loader.loadedSoundPacks)
        packs.push_back(pack);
    for (const bool single : {true, false}) {
        packs.push_back(syntheticPack(scratchDirectory(), single, 48000, 2)); // no conversion
        packs.push_back(syntheticPack(scratchDirectory(), single, 44100, 1)); // resampled
    }
    return packs;
}

void preparePack(benchmark::State& state, const SoundPack& pack) {
    std::size_t keys = 0;
    for (auto _ : state) {
        const auto sounds = KeySoundPreparation::prepare(pack, OfflineAudioBackend::defaultFormat);
        keys = sounds.size();
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keys"] = static_cast<double>(keys);
}

// One key press on the main thread: lookup, voice rotation and four voice commands; with
// the argument 1 the keystroke is varied (a draw and a fifth command).
void BM_PlayKeySound(benchmark::State& state) {
    auto offline = std::make_unique<OfflineAudioBackend>();
    OfflineAudioBackend& backend = *offline;
    NotificationCenter notifications;
    AudioEngine engine(std::move(offline), notifications);
    engine.loadSoundPack(syntheticPack(scratchDirectory(), true, 48000, 2));
    engine.setVaryKeystrokes(state.range(0) != 0);
    std::vector<std::string> keys;
    for (int k = 0; k < keyCount; ++k)
        keys.push_back(std::to_string(k + 1));
    std::vector<float> block(256 * 2);
    std::size_t next = 0;
    for (auto _ : state) {
        engine.playKeySound(keys[next++ % keys.size()], true);
        if (next % 32 == 0) { // let the audio side take the commands, as it would
            state.PauseTiming();
            backend.render(block.data(), 256);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PlayKeySound)->ArgName("varied")->Arg(0)->Arg(1);

// A key press into the PulseAudio backend: the same work plus the eventfd write that
// wakes the audio thread. Each press waits until the previous sound has played out, so
// the audio thread sleeps in poll as it does between keys.
void BM_PlayKeySoundWakingPulse(benchmark::State& state) {
    auto pulse = std::make_unique<PulseAudioBackend>();
    PulseAudioBackend& backend = *pulse;
    NotificationCenter notifications;
    AudioEngine engine(std::move(pulse), notifications);
    engine.loadSoundPack(syntheticPack(scratchDirectory(), true, 48000, 2));
    const auto waitForUnderflows = [&](std::uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (backend.underflowCount() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return backend.underflowCount() >= count;
    };
    std::uint64_t presses = 0;
    // Timed by hand: pausing the benchmark's own timer costs more than the press.
    for (auto _ : state) {
        if (!waitForUnderflows(presses)) {
            state.SkipWithError("the previous sound did not play out");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        engine.playKeySound("1", true);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++presses;
    }
}
BENCHMARK(BM_PlayKeySoundWakingPulse)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Five milliseconds of the mix (48 kHz stereo) with ten voices sounding; with the argument
// 1 each voice reads its sound at its own rate, as varied keystrokes do.
void BM_MixTenVoices(benchmark::State& state) {
    constexpr std::uint32_t frames = 240;
    VoiceMixer mixer;
    std::vector<std::shared_ptr<const PcmSound>> sounds;
    for (int v = 0; v < 10; ++v) {
        // Stereo, as the built-in packs are: the right channel a quieter copy.
        AudioBuffer buffer(OfflineAudioBackend::defaultFormat, 48000);
        const auto samples = click(48000, 1, 1.0, v);
        std::copy(samples.begin(), samples.end(), buffer.channel(0));
        std::transform(samples.begin(), samples.end(), buffer.channel(1),
                       [](float sample) { return sample * 0.5f; });
        buffer.setFrameLength(48000);
        sounds.push_back(std::make_shared<const PcmSound>(buffer));
        mixer.attachVoice();
    }
    const auto restart = [&] {
        for (int v = 0; v < 10; ++v) {
            mixer.stopVoice(v);
            mixer.setVoiceVolume(v, 1.5f);
            mixer.scheduleBuffer(v, sounds[v]);
            if (state.range(0) != 0)
                mixer.setVoicePlaybackRate(v, 0.97f + 0.006f * static_cast<float>(v));
            mixer.playVoice(v);
        }
    };
    std::uint64_t frame = 0;
    restart();
    mixer.applyCommands(frame);
    std::vector<float> out(frames * 2);
    std::uint32_t rendered = 0;
    for (auto _ : state) {
        mixer.render(out.data(), frame, frames, 2);
        benchmark::DoNotOptimize(out.data());
        frame += frames;
        if ((rendered += frames) + frames > 46000) { // all ten sounding, at any rate
            state.PauseTiming();
            restart();
            mixer.applyCommands(frame);
            mixer.forgetBefore(frame);
            rendered = 0;
            state.ResumeTiming();
        }
    }
    // Seconds of audio mixed per second of work; the share of the period is its inverse.
    state.counters["realtime_x"] =
        benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MixTenVoices)->ArgName("varied")->Arg(0)->Arg(1);

} // namespace
} // namespace tavik

int main(int argc, char** argv) {
    tavik::setLogSink([](std::string_view) {}); // preparation logs every run
    static const auto packs = tavik::packsToPrepare();
    for (const auto& pack : packs)
        benchmark::RegisterBenchmark(
            ("BM_PreparePack/" + pack.filesystemID).c_str(),
            [&pack](benchmark::State& state) { tavik::preparePack(state, pack); })
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(tavik::scratchDirectory());
    return 0;
}
