// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuiltInPacks.h"

#include <stdexcept>

namespace tavik::packgen {
namespace {

// Levels are relative: each pack is normalised as a whole when it is rendered.
// Modes are {frequency Hz, 60 dB decay ms, level}; noise bursts are
// {low cut Hz, high cut Hz, 60 dB decay ms, level}.

// Cherry-style switches in a plastic case with thick PBT keycaps: muted keycap modes.

SwitchParams heavyLinear() { // black: stiff spring, deep and full
    SwitchParams params;
    params.impact = {60, 6000, 4, 1.8};
    params.keycapModes = {{{950, 28, 0.4}, {1850, 20, 0.28}, {2900, 14, 0.16}}};
    params.caseModes = {{{260, 40, 0.3}, {480, 30, 0.22}}};
    params.springPing = {6200, 110, 0.012};
    params.rattleLevel = 0.9;
    params.lengthMs = 125;
    return params;
}

SwitchParams lightLinear() { // red: light spring, higher and thinner
    SwitchParams params;
    params.impact = {120, 9000, 3, 1.6};
    params.keycapModes = {{{1350, 22, 0.35}, {2500, 16, 0.28}, {3800, 11, 0.18}}};
    params.caseModes = {{{320, 30, 0.16}, {580, 25, 0.12}}};
    params.springPing = {6800, 100, 0.015};
    params.rattleLevel = 0.9;
    params.lengthMs = 105;
    return params;
}

SwitchParams clickJacket() { // blue: the jacket snaps sharply before bottom-out
    SwitchParams params;
    params.click = {2000, 5500, 4, 2.2};
    params.clickModes = {{{3100, 10, 0.45}, {4700, 7, 0.3}}};
    params.travelMs = 7;
    params.impact = {100, 8000, 3, 1.5};
    params.keycapModes = {{{1200, 22, 0.35}, {2350, 16, 0.25}, {3500, 11, 0.15}}};
    params.caseModes = {{{300, 32, 0.18}, {540, 26, 0.13}}};
    params.springPing = {6500, 110, 0.018};
    params.rattleLevel = 0.9;
    params.lengthMs = 120;
    return params;
}

SwitchParams tactileBump() { // brown: a soft bump, then a medium bottom-out
    SwitchParams params;
    params.bump = {150, 1800, 6, 0.5};
    params.travelMs = 5;
    params.impact = {90, 8000, 3, 1.8};
    params.keycapModes = {{{1100, 25, 0.38}, {2150, 18, 0.26}, {3200, 12, 0.15}}};
    params.caseModes = {{{280, 36, 0.24}, {500, 28, 0.17}}};
    params.springPing = {6400, 100, 0.014};
    params.rattleLevel = 0.9;
    params.lengthMs = 115;
    return params;
}

// Everglide: a clear housing that rings brightly, and a dark self-lubricating one.

SwitchParams crystalTactile() { // crystal purple: a sharp bump and bright, ringing housing
    SwitchParams params;
    params.bump = {400, 3500, 4, 0.7};
    params.travelMs = 4;
    params.impact = {150, 11000, 2.5, 2.0};
    params.keycapModes = {{{1500, 22, 0.35}, {2900, 16, 0.28}, {4400, 10, 0.2}}};
    params.caseModes = {{{340, 28, 0.14}, {620, 24, 0.1}}};
    params.springPing = {7400, 130, 0.03};
    params.rattleLevel = 0.9;
    params.lengthMs = 110;
    return params;
}

SwitchParams oreoThock() { // oreo: a deep, rounded thock
    SwitchParams params;
    params.impact = {50, 4000, 4.5, 1.6};
    params.keycapModes = {{{780, 30, 0.42}, {1500, 22, 0.25}, {2400, 14, 0.12}}};
    params.caseModes = {{{230, 50, 0.35}, {420, 38, 0.28}}};
    params.springPing = {5900, 100, 0.01};
    params.rattleLevel = 0.7;
    params.lengthMs = 125;
    return params;
}

// Gateron switches in a metal case whose mid resonance rings through every stroke.

SwitchParams blackInk() { // smooth, heavy linear
    SwitchParams params;
    params.impact = {60, 6000, 3.5, 1.8};
    params.keycapModes = {{{950, 26, 0.38}, {1850, 19, 0.25}, {2900, 13, 0.14}}};
    params.caseModes = {{{250, 45, 0.3}, {640, 40, 0.2}}};
    params.springPing = {6000, 90, 0.008};
    params.rattleLevel = 0.8;
    params.lengthMs = 120;
    return params;
}

SwitchParams gateronBrown() { // a lighter bump than the Cherry brown
    SwitchParams params;
    params.bump = {150, 1600, 5, 0.4};
    params.travelMs = 4;
    params.impact = {100, 8000, 3, 1.8};
    params.keycapModes = {{{1150, 24, 0.36}, {2200, 17, 0.26}, {3300, 12, 0.15}}};
    params.caseModes = {{{260, 40, 0.26}, {650, 38, 0.16}}};
    params.springPing = {6500, 100, 0.012};
    params.rattleLevel = 0.8;
    params.lengthMs = 112;
    return params;
}

SwitchParams gateronRed() { // light linear
    SwitchParams params;
    params.impact = {130, 9000, 2.8, 1.6};
    params.keycapModes = {{{1400, 22, 0.34}, {2600, 16, 0.27}, {3900, 11, 0.17}}};
    params.caseModes = {{{280, 35, 0.18}, {660, 34, 0.13}}};
    params.springPing = {7000, 95, 0.012};
    params.rattleLevel = 0.8;
    params.lengthMs = 105;
    return params;
}

// Banana Split: a medium thock whose stock springs ping audibly; lubing damps the
// housing, the spring and the stabilisers.

SwitchParams bananaSplitStock() {
    SwitchParams params;
    params.impact = {70, 5500, 3.5, 1.7};
    params.keycapModes = {{{880, 27, 0.4}, {1700, 20, 0.25}, {2700, 13, 0.12}}};
    params.caseModes = {{{240, 45, 0.32}, {450, 35, 0.24}}};
    params.springPing = {6300, 140, 0.03};
    params.rattleLevel = 1.0;
    params.lengthMs = 120;
    return params;
}

SwitchParams bananaSplitLubed() {
    SwitchParams params = bananaSplitStock();
    params.impact.highCutHz = 4500;
    for (Mode& mode : params.keycapModes)
        mode.decayMs *= 0.75;
    params.springPing = {6300, 60, 0.003};
    params.rattleLevel = 0.3;
    params.lengthMs = 110;
    return params;
}

SwitchParams creamThock() { // NovelKeys cream: soft, deep, almost no ping
    SwitchParams params;
    params.impact = {50, 3800, 5, 1.5};
    params.keycapModes = {{{760, 28, 0.42}, {1450, 20, 0.22}, {2300, 13, 0.1}}};
    params.caseModes = {{{220, 52, 0.36}, {400, 40, 0.3}}};
    params.springPing = {6000, 80, 0.006};
    params.rattleLevel = 0.5;
    params.lengthMs = 125;
    return params;
}

// Gaming boards: thin ABS keycaps and hollow cases.

SwitchParams lightClick() { // a softer, lower click than the blue, earlier in the travel
    SwitchParams params;
    params.click = {1800, 4500, 3.5, 2.0};
    params.clickModes = {{{2600, 9, 0.35}, {3900, 7, 0.18}}};
    params.travelMs = 4;
    params.impact = {120, 9500, 3, 1.7};
    params.keycapModes = {{{1600, 20, 0.34}, {3000, 14, 0.26}, {4300, 9, 0.17}}};
    params.caseModes = {{{350, 35, 0.22}, {760, 30, 0.16}}};
    params.springPing = {7000, 100, 0.02};
    params.rattleLevel = 0.9;
    params.lengthMs = 110;
    return params;
}

SwitchParams magneticLinear() { // no contact leaf; an aluminium plate that rings on
    SwitchParams params;
    params.impact = {150, 10000, 2.5, 1.6};
    params.keycapModes = {{{1400, 20, 0.33}, {2700, 15, 0.26}, {4000, 10, 0.16}}};
    params.caseModes = {{{300, 32, 0.16}, {1150, 60, 0.1}}};
    params.springPing = {7200, 90, 0.01};
    params.rattleLevel = 0.7;
    params.lengthMs = 105;
    return params;
}

std::vector<PackRecipe> makeBuiltInPacks() {
    using enum PackLayout;
    return {
        {"CherryMX-black-pbt", "CherryMX Black - PBT", SingleFile, {"linear"}, heavyLinear()},
        {"CherryMX-blue-pbt", "CherryMX Blue - PBT", SingleFile, {"clicky"}, clickJacket()},
        {"CherryMX-brown-pbt", "CherryMX Brown - PBT", SingleFile, {"tactile"}, tactileBump()},
        {"CherryMX-red-pbt", "CherryMX Red - PBT", SingleFile, {"linear"}, lightLinear()},
        {"Everglide-crystal-purple",
         "Everglide Crystal Purple",
         SingleFile,
         {"tactile"},
         crystalTactile()},
        {"Everglide-oreo", "Everglide Oreo", PerFile, {"linear", "thocky"}, oreoThock()},
        {"Gateron Black Ink - Revolt",
         "Gateron Black Ink - Revolt",
         SingleFile,
         {"linear"},
         blackInk()},
        {"Gateron Browns - Revolt",
         "Gateron Browns - Revolt",
         SingleFile,
         {"tactile"},
         gateronBrown()},
        {"Gateron Reds - Revolt", "Gateron Reds - Revolt", SingleFile, {"linear"}, gateronRed()},
        {"Banana Split lubed",
         "Banana Split - Lubed",
         PerFile,
         {"linear", "thocky", "lubed"},
         bananaSplitLubed()},
        {"Banana Split stock",
         "Banana Split - Stock",
         PerFile,
         {"linear", "thocky"},
         bananaSplitStock()},
        {"NovelKeys-cream", "NovelKeys Cream", PerFile, {"linear", "thocky"}, creamThock()},
        {"Razer Blackwidow Elite", "Razer Blackwidow Elite", SingleFile, {"clicky"}, lightClick()},
        {"Apex-Pro-TKL", "Apex Pro TKL", PerFile, {"linear", "magnetic"}, magneticLinear()},
    };
}

} // namespace

const std::vector<PackRecipe>& builtInPacks() {
    static const std::vector<PackRecipe> packs = makeBuiltInPacks();
    return packs;
}

const PackRecipe& builtInPack(std::string_view folder) {
    for (const PackRecipe& recipe : builtInPacks()) {
        if (recipe.folder == folder)
            return recipe;
    }
    throw std::out_of_range("No built-in pack in folder " + std::string(folder));
}

} // namespace tavik::packgen
