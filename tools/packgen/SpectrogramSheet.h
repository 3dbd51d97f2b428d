// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PackRenderer.h"

#include <QImage>
#include <string>
#include <vector>

namespace tavik::packgen {

// The keys every pack types on the sheet, in order: home-row letters, the space bar, the
// stabilised keys, a keypad key.
const std::vector<std::string>& sheetPhrase();

// The phrase typed on `pack`, one key every `strideMs`, mixed to one channel.
std::vector<float> typedPhrase(const RenderedPack& pack, double strideMs = 180);

// One spectrogram per pack, titled with its name, on a logarithmic frequency axis from
// 50 Hz to 20 kHz, 90 dB of range under each pack's loudest moment.
QImage spectrogramSheet(const std::vector<std::pair<std::string, std::vector<float>>>& phrases);

} // namespace tavik::packgen
