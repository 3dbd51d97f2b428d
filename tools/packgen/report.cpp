// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-packreport: renders the built-in packs in memory and prints, per pack, what a
// listener can tell apart, as the Markdown table of the generator's README; with --sheet,
// also draws every pack's spectrogram into one PNG.
#include "BuiltInPacks.h"
#include "PackRenderer.h"
#include "SoundAnalysis.h"
#include "SpectrogramSheet.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace tavik::packgen;

namespace {

void printTable(const std::vector<PackMeasures>& measures) {
    const auto& packs = builtInPacks();
    std::printf("| Pack | Layout | Median length above -40 dB | Spectral centroid | "
                "Nearest pack | Distance |\n|---|---|--:|--:|---|--:|\n");
    for (std::size_t i = 0; i < packs.size(); ++i) {
        double nearest = std::numeric_limits<double>::infinity();
        std::size_t nearestPack = i;
        for (std::size_t j = 0; j < packs.size(); ++j) {
            const double distance = logSpectralDistanceDb(measures[i].timbre, measures[j].timbre);
            if (j != i && distance < nearest) {
                nearest = distance;
                nearestPack = j;
            }
        }
        std::printf("| %s | %s | %.0f ms | %.0f Hz | %s | %.1f dB |\n", packs[i].name.c_str(),
                    packs[i].layout == PackLayout::SingleFile ? "single" : "per-file",
                    measures[i].medianLengthMs, measures[i].medianCentroidHz,
                    packs[nearestPack].name.c_str(), nearest);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const char* sheetPath = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--sheet") == 0) {
        sheetPath = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "Usage: %s [--sheet FILE.png]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv); // fonts for the sheet's titles

    std::vector<PackMeasures> measures;
    std::vector<std::pair<std::string, std::vector<float>>> phrases;
    for (const PackRecipe& recipe : builtInPacks()) {
        const RenderedPack pack = renderPack(recipe);
        measures.push_back(measurePack(pack));
        if (sheetPath)
            phrases.emplace_back(recipe.name, typedPhrase(pack));
    }
    printTable(measures);
    // A palette of 256 colours keeps the picture a fraction of the size, unchanged to the eye.
    if (sheetPath && !spectrogramSheet(phrases)
                          .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                          .save(sheetPath)) {
        std::fprintf(stderr, "Cannot write %s\n", sheetPath);
        return 1;
    }
    return 0;
}
