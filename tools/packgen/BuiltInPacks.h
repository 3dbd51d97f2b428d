// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SwitchModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavik::packgen {

enum class PackLayout {
    SingleFile, // one audio file, each key a slice of it
    PerFile,    // one audio file per key, similar keys sharing one
};

enum class SwitchFamily {
    Linear,  // straight down to bottom-out
    Tactile, // a bump on the way down
    Clicky,  // a click jacket or leaf that snaps on the way down
};

enum class KeycapMaterial {
    Abs, // thin and hard: higher, longer-ringing keycap modes, a brighter clack
    Pbt, // thick and dense: lower, well-damped modes, a duller bottom-out
};

// The switch in every key of the board.
struct SwitchDesign {
    SwitchFamily family = SwitchFamily::Linear;
    double springGrams = 55;     // force at bottom-out: heavier switches land deeper
    double housingHz = 8000;     // upper edge of the stem-on-housing transient
    double housingModeHz = 3000; // the housing's own ring
    double feature = 1;          // strength of the bump or click, 1 being a typical one
    double clickHz = 3100;       // the click jacket's lowest ring
    bool contactLeaf = true;     // switches that sense magnetically have none to tick
    bool lubed = false;          // lubricant damps the housing, the leaf, the spring
    double springPingHz = 0;     // the spring's ring after bottom-out; 0 for none
    double springPing = 0.02;    // its level, before lubing
    double releaseLevel = 0.95;  // how hard the stem tops out against how hard it lands
    double releaseFeature = 0;   // the click or bump on the way up, against the way down
};

// The keyboard around the switches, and the room it sits in.
struct BoardDesign {
    KeycapMaterial keycaps = KeycapMaterial::Pbt;
    double keycapHz = 1400; // the 1u keycap's lowest mode, as moulded in ABS
    double caseHz = 250;    // the case's lowest mode
    double caseDecayMs = 40;
    double caseLevel = 1; // how loud the case rings relative to a typical plastic case
    double plateHz = 0;   // the mounting plate's lowest mode; 0 for a damped plate
    double plateDecayMs = 0;
    double plateLevel = 0;
    double rattle = 1; // stabiliser rattle, 1 being factory stabilisers
    Room room;
    // A board whose character is its low end is boosted there by this many dB, so that it
    // keeps it through the high-pass of key-sound preparation.
    double lowBoostDb = 0;
};

// Everything the generator needs to make one built-in pack.
struct PackRecipe {
    std::string folder; // the pack's identifier in the catalogue
    std::string name;
    PackLayout layout;
    std::vector<std::string> tags;
    SwitchFamily family;
    SwitchParams params;
};

// The synthesis parameters of a switch in a board.
SwitchParams switchParamsFor(const SwitchDesign& keySwitch, const BoardDesign& board);

// The seventeen packs that ship with the application, in no particular order.
const std::vector<PackRecipe>& builtInPacks();

// The recipe for the pack in `folder`; throws std::out_of_range for an unknown folder.
const PackRecipe& builtInPack(std::string_view folder);

} // namespace tavik::packgen
