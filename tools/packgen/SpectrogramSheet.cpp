// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpectrogramSheet.h"

#include "SoundAnalysis.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tavik::packgen {
namespace {

constexpr std::size_t kWindow = 1024;
constexpr std::size_t kHop = 128;
constexpr int kPanelHeight = 180;
constexpr int kTitleHeight = 22;
constexpr int kMargin = 44;
constexpr int kColumns = 2;
constexpr double kLowHz = 50;
constexpr double kHighHz = 20000;
constexpr double kRangeDb = 90;

// Dark to bright through purple and orange, so quiet tails stay visible.
QColor heat(double level) {
    constexpr std::array<std::array<double, 3>, 5> kStops = {
        {{0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164}}};
    const double at = std::clamp(level, 0.0, 1.0) * (kStops.size() - 1);
    const auto i = std::min(static_cast<std::size_t>(at), kStops.size() - 2);
    const double f = at - static_cast<double>(i);
    const auto mix = [&](int c) {
        return static_cast<int>(kStops[i][c] + f * (kStops[i + 1][c] - kStops[i][c]));
    };
    return QColor(mix(0), mix(1), mix(2));
}

// Power spectra of Hann-windowed frames, one per hop.
std::vector<std::vector<double>> frames(const std::vector<float>& samples) {
    std::vector<std::vector<double>> spectra;
    std::vector<float> frame(kWindow);
    for (std::size_t start = 0; start + kWindow <= samples.size(); start += kHop) {
        for (std::size_t i = 0; i < kWindow; ++i) {
            const double hann =
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kWindow);
            frame[i] = static_cast<float>(samples[start + i] * hann);
        }
        spectra.push_back(powerSpectrum(frame));
    }
    return spectra;
}

void drawPanel(QPainter& painter, QRect area, const std::string& title,
               const std::vector<float>& samples) {
    painter.setPen(Qt::white);
    painter.drawText(QRect(area.left(), area.top(), area.width(), kTitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(title));
    const QRect plot(area.left(), area.top() + kTitleHeight, area.width(), kPanelHeight);
    const auto spectra = frames(samples);
    if (spectra.empty())
        return;
    double loudest = 1e-30;
    for (const auto& spectrum : spectra)
        loudest = std::max(loudest, *std::max_element(spectrum.begin(), spectrum.end()));
    const double binHz = kSampleRate / static_cast<double>(kWindow);
    for (int x = 0; x < plot.width(); ++x) {
        const auto& spectrum = spectra[static_cast<std::size_t>(x) * spectra.size() / plot.width()];
        for (int y = 0; y < plot.height(); ++y) {
            // The band of bins this pixel row covers on the logarithmic axis.
            const auto hzAt = [&](double row) {
                return kLowHz * std::pow(kHighHz / kLowHz, row / plot.height());
            };
            const auto first = static_cast<std::size_t>(hzAt(plot.height() - y - 1) / binHz);
            const auto last =
                std::max(first, static_cast<std::size_t>(hzAt(plot.height() - y) / binHz));
            double power = 0;
            for (std::size_t bin = first; bin <= last && bin < spectrum.size(); ++bin)
                power = std::max(power, spectrum[bin]);
            const double db = 10 * std::log10(power / loudest + 1e-30);
            painter.setPen(heat(1 + db / kRangeDb));
            painter.drawPoint(plot.left() + x, plot.top() + y);
        }
    }
    painter.setPen(QColor(200, 200, 200));
    for (const double hz : {100.0, 1000.0, 10000.0}) {
        const int y = plot.bottom() - static_cast<int>(plot.height() * std::log(hz / kLowHz) /
                                                       std::log(kHighHz / kLowHz));
        painter.drawLine(plot.left() - 4, y, plot.left() - 1, y);
        painter.drawText(QRect(plot.left() - kMargin, y - 8, kMargin - 6, 16),
                         Qt::AlignRight | Qt::AlignVCenter,
                         hz >= 1000 ? QString("%1k").arg(hz / 1000) : QString::number(hz));
    }
}

} // namespace

const std::vector<std::string>& sheetPhrase() {
    static const std::vector<std::string> phrase = {"30", "31", "32", "33", "57", "36",
                                                    "37", "38", "28", "42", "14", "61011"};
    return phrase;
}

std::vector<float> typedPhrase(const RenderedPack& pack, double strideMs) {
    const auto stride = static_cast<std::size_t>(strideMs * kSampleRate / 1000);
    std::vector<float> mix;
    for (std::size_t i = 0; i < sheetPhrase().size(); ++i) {
        const auto sound = monoMix(keySound(pack, sheetPhrase()[i]));
        mix.resize(std::max(mix.size(), i * stride + sound.size()), 0.0f);
        for (std::size_t j = 0; j < sound.size(); ++j)
            mix[i * stride + j] += sound[j];
    }
    return mix;
}

QImage spectrogramSheet(const std::vector<std::pair<std::string, std::vector<float>>>& phrases) {
    std::size_t longest = 0;
    for (const auto& [name, samples] : phrases)
        longest = std::max(longest, samples.size());
    const int panelWidth = static_cast<int>(longest / kHop);
    const int cellWidth = kMargin + panelWidth + 12;
    const int cellHeight = kTitleHeight + kPanelHeight + 12;
    const int rows = static_cast<int>((phrases.size() + kColumns - 1) / kColumns);
    QImage sheet(kColumns * cellWidth, rows * cellHeight, QImage::Format_RGB32);
    sheet.fill(QColor(24, 24, 28));
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        const int column = static_cast<int>(i) % kColumns;
        const int row = static_cast<int>(i) / kColumns;
        const QRect area(column * cellWidth + kMargin, row * cellHeight + 4, panelWidth,
                         cellHeight);
        drawPanel(painter, area, phrases[i].first, phrases[i].second);
    }
    return sheet;
}

} // namespace tavik::packgen
