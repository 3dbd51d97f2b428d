// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-packreport: renders the built-in packs in memory and prints, per pack, what a
// listener can tell apart, as the Markdown table of the generator's README; with --sheet,
// also draws every pack's spectrogram into one PNG. A recorded board in the folder of
// --recorded (by default the one Debian's bucklespring-data installs), when present, is
// measured and drawn beside the packs, read where it is installed.
#include "BuiltInPacks.h"
#include "PackRenderer.h"
#include "PlayedSound.h"
#include "SoundAnalysis.h"
#include "SpectrogramSheet.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace tavik::packgen;

namespace {

constexpr const char* kRecordedFolder = "/usr/share/buckle/wav";
constexpr const char* kRecordedName = "Recorded Model M (bucklespring-data)";

struct Row {
    std::string name;
    std::string layout;
    PackMeasures measures;
    double ownShare = 0;
};

void printTable(const std::vector<Row>& rows) {
    std::printf("| Pack | Layout | Body flatness | Tail tone | Level spread | Distinct sounds | "
                "Release sounds | Release vs press | Loudness as played | Own nearest | "
                "Median length | Centroid |\n"
                "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const Row& row : rows) {
        const PackMeasures& m = row.measures;
        std::printf("| %s | %s | %.3f | %.0f dB | %.1f dB | %zu | %zu of %zu | %+.1f dB, "
                    "centroid x%.1f | %.1f LUFS | %.0f%% | %.0f ms | %.0f Hz |\n",
                    row.name.c_str(), row.layout.c_str(), m.bodyFlatness, m.tailToneDb,
                    m.levelSpreadDb, m.distinctSounds, m.releases, m.keys, m.releaseLevelDb,
                    m.releaseCentroidRatio, m.loudnessAsPlayed, 100 * row.ownShare,
                    m.medianLengthMs, m.medianCentroidHz);
    }
}

// The recorded board's A key (scan code 1e) typed as the packs type each key of their
// phrase: its press, and its release 90 ms later.
std::vector<float> recordedKey(const std::filesystem::path& folder) {
    const auto press = readRecordedSound(folder / "1e-0.wav");
    const auto release = readRecordedSound(folder / "1e-1.wav");
    if (!press)
        return {};
    std::vector<float> typed = monoMix(*press);
    if (release) {
        const auto up = monoMix(*release);
        const std::size_t at = kSampleRate * 90 / 1000;
        typed.resize(std::max(typed.size(), at + up.size()), 0.0f);
        for (std::size_t i = 0; i < up.size(); ++i)
            typed[at + i] += up[i];
    }
    return typed;
}

} // namespace

int main(int argc, char* argv[]) {
    const char* sheetPath = nullptr;
    std::filesystem::path recordedFolder = kRecordedFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--sheet" && i + 1 < argc) {
            sheetPath = argv[++i];
        } else if (option == "--recorded" && i + 1 < argc) {
            recordedFolder = argv[++i];
        } else {
            std::fprintf(stderr, "Usage: %s [--sheet FILE.png] [--recorded FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv); // fonts for the sheet's titles

    std::vector<Row> rows;
    std::vector<std::pair<std::string, std::vector<float>>> phrases;
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack pack = renderPack(recipe);
        rows.push_back({recipe.name,
                        recipe.layout == PackLayout::SingleFile ? "single" : "per-file",
                        measurePack(pack)});
        if (sheetPath)
            phrases.emplace_back(recipe.name, typedPhrase(pack));
    }
    std::vector<const PackMeasures*> packs;
    for (const Row& row : rows)
        packs.push_back(&row.measures);
    const std::vector<double> shares = ownNearestShares(packs);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].ownShare = shares[i];

    if (const auto recorded = readRecordedBoard(recordedFolder)) {
        BoardSounds sounds{recorded->presses, recorded->releases, recorded->presses.size()};
        Row row{kRecordedName, "recording", measureBoard(sounds)};
        packs.push_back(&row.measures);
        row.ownShare = ownNearestShares(packs).back();
        rows.push_back(std::move(row));
        if (sheetPath)
            phrases.emplace_back(std::string(kRecordedName) + ", key A pressed and released",
                                 recordedKey(recordedFolder));
    }
    printTable(rows);
    // A palette of 256 colours keeps the picture a fraction of the size, unchanged to the eye.
    if (sheetPath && !spectrogramSheet(phrases)
                          .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                          .save(sheetPath)) {
        std::fprintf(stderr, "Cannot write %s\n", sheetPath);
        return 1;
    }
    return 0;
}
