// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuiltInPacks.h"

#include <cmath>
#include <stdexcept>

namespace tavik::packgen {
namespace {

// Levels are relative: each pack is normalised as a whole when it is rendered.

// A typical switch's spring force at bottom-out, in grams.
constexpr double kTypicalSpringGrams = 55;

void addFamilyFeature(SwitchParams& params, const SwitchDesign& keySwitch) {
    switch (keySwitch.family) {
    case SwitchFamily::Linear:
        params.travelMs = 2.5;
        return;
    case SwitchFamily::Tactile:
        // The tactile leg scraping over the bump: a low, rough burst that slows the stem.
        params.bump = {400, 3000, 8, 2.6 * keySwitch.feature};
        params.travelMs = 6.5;
        return;
    case SwitchFamily::Clicky: {
        // The jacket snaps down before the stem lands: a sharp, high burst and its ring.
        const double hz = keySwitch.clickHz;
        params.click = {0.65 * hz, 1.8 * hz, 4, 5.8 * keySwitch.feature};
        params.clickModes = {
            {{hz, 10, 0.45 * keySwitch.feature}, {1.52 * hz, 7, 0.3 * keySwitch.feature}}};
        params.travelMs = 7;
        return;
    }
    }
}

} // namespace

SwitchParams switchParamsFor(const SwitchDesign& keySwitch, const BoardDesign& board) {
    SwitchParams params;
    const bool abs = board.keycaps == KeycapMaterial::Abs;
    const double heft = keySwitch.springGrams / kTypicalSpringGrams;
    const double lubed = keySwitch.lubed ? 1 : 0;

    // The fingertip meets the keycap: a soft thud, a little brighter on thin ABS.
    params.finger = {80, abs ? 2400.0 : 2000.0, 1.2, abs ? 0.8 : 0.6};
    addFamilyFeature(params, keySwitch);
    // A heavier spring slows the stem; its travel takes longer.
    params.travelMs *= std::sqrt(heft);
    if (keySwitch.contactLeaf)
        params.leaf = {3000, 9000, 1, 0.15 * (1 - 0.7 * lubed)};

    // Bottom-out: a heavy switch lands with a deeper, longer blow; lube softens the
    // housing's edge; thick PBT dulls what reaches the ear.
    params.impact = {
        60, keySwitch.housingHz / std::pow(heft, 0.7) * (abs ? 1 : 0.85) * (1 - 0.25 * lubed),
        3.5 * std::sqrt(heft), 2.5};
    params.bounce = 0.45 * (1 - 0.4 * lubed);
    // The bright edge of plastic meeting plastic: thin ABS rings it harder.
    params.tick = {7000, 20000, 0.7, (abs ? 0.6 : 0.43) * (1 - 0.4 * lubed)};
    params.housingMode = {keySwitch.housingModeHz, 14 * (1 - 0.4 * lubed), 0.25};
    // The case takes the blow as a whole: a broad thud under its lowest modes.
    params.caseBody = {60, 6 * board.caseHz, 10, 0.8 * board.caseLevel * heft};

    const double keycapHz = board.keycapHz * (abs ? 1 : 0.82);
    const double capDecay = (abs ? 1.3 : 1) * (1 - 0.2 * lubed);
    // The body's modes reach well above the housing's edge, fading beyond the blow's upper
    // edge as the blow that drives them does; lube damps the upper ones further.
    params.body = {0.55 * keycapHz,
                   11000,
                   120,
                   16 * capDecay,
                   1.0 / std::sqrt(heft),
                   0,
                   params.impact.highCutHz * (1 - 0.2 * lubed)};
    const double capLevel = 1 / std::sqrt(heft);
    params.keycapModes = {{{keycapHz, 17 * capDecay, 0.28 * capLevel},
                           {1.93 * keycapHz, 12 * capDecay, 0.22 * capLevel},
                           {3.0 * keycapHz, 8 * capDecay, 0.14 * capLevel}}};
    params.plateModes = {
        {{board.plateHz, 0.6 * board.plateDecayMs, board.plateLevel},
         {1.72 * board.plateHz, 0.4 * board.plateDecayMs, 0.6 * board.plateLevel}}};
    // The case's bending modes: a heavier stroke drives them harder.
    const double caseLevel = board.caseLevel * heft;
    params.caseModes = {{{board.caseHz, board.caseDecayMs, 0.14 * caseLevel},
                         {1.56 * board.caseHz, 0.8 * board.caseDecayMs, 0.12 * caseLevel},
                         {2.21 * board.caseHz, 0.65 * board.caseDecayMs, 0.1 * caseLevel},
                         {2.93 * board.caseHz, 0.5 * board.caseDecayMs, 0.08 * caseLevel}}};
    params.springPing = {keySwitch.springPingHz, 45, 3 * keySwitch.springPing * (1 - 0.9 * lubed)};
    params.rattleLevel = board.rattle * (1 - 0.65 * lubed);
    params.releaseLevel = keySwitch.releaseLevel;
    params.releaseFeature = keySwitch.releaseFeature;
    params.room = board.room;
    // Whatever the board, a room's air carries its highs well into the tail.
    params.room.dampingHz *= 2;
    params.lowBoostDb = board.lowBoostDb;
    return params;
}

namespace {

// Switches. Cherry-style: a stock spring that pings a little.
constexpr SwitchDesign kCherryBlack{.family = SwitchFamily::Linear,
                                    .springGrams = 80,
                                    .housingHz = 5500,
                                    .housingModeHz = 2300,
                                    .springPingHz = 5200,
                                    .springPing = 0.012};
constexpr SwitchDesign kCherryRed{.family = SwitchFamily::Linear,
                                  .springGrams = 45,
                                  .housingHz = 10000,
                                  .housingModeHz = 3600,
                                  .springPingHz = 5600,
                                  .springPing = 0.015};
constexpr SwitchDesign kCherryBrown{.family = SwitchFamily::Tactile,
                                    .springGrams = 55,
                                    .housingHz = 11000,
                                    .housingModeHz = 3000,
                                    .feature = 2.1,
                                    .springPingHz = 5400,
                                    .springPing = 0.014,
                                    .releaseLevel = 1.15,
                                    .releaseFeature = 0.6};
constexpr SwitchDesign kCherryBlue{.family = SwitchFamily::Clicky,
                                   .springGrams = 60,
                                   .housingHz = 8000,
                                   .housingModeHz = 3000,
                                   .clickHz = 4000,
                                   .springPingHz = 5500,
                                   .springPing = 0.02,
                                   .releaseFeature = 0.6};
// A clear polycarbonate housing rings brightly; a sharp, strong bump.
constexpr SwitchDesign kCrystalPurple{.family = SwitchFamily::Tactile,
                                      .springGrams = 60,
                                      .housingHz = 12000,
                                      .housingModeHz = 4200,
                                      .feature = 1.0,
                                      .springPingHz = 7000,
                                      .springPing = 0.03,
                                      .releaseFeature = 0.6};
// A dark, dense housing: a muted, deep landing.
constexpr SwitchDesign kOreo{.family = SwitchFamily::Linear,
                             .springGrams = 62,
                             .housingHz = 3500,
                             .housingModeHz = 1900,
                             .springPingHz = 5000,
                             .springPing = 0.01,
                             .releaseLevel = 0.9};
constexpr SwitchDesign kBlackInk{.family = SwitchFamily::Linear,
                                 .springGrams = 70,
                                 .housingHz = 7500,
                                 .housingModeHz = 1800,
                                 .springPingHz = 6000,
                                 .springPing = 0.008,
                                 .releaseLevel = 0.85};
constexpr SwitchDesign kGateronBrown{.family = SwitchFamily::Tactile,
                                     .springGrams = 55,
                                     .housingHz = 9000,
                                     .housingModeHz = 2900,
                                     .feature = 0.8,
                                     .springPingHz = 6500,
                                     .springPing = 0.012,
                                     .releaseFeature = 0.6};
constexpr SwitchDesign kGateronRed{.family = SwitchFamily::Linear,
                                   .springGrams = 45,
                                   .housingHz = 11000,
                                   .housingModeHz = 3900,
                                   .springPingHz = 7000,
                                   .springPing = 0.012};
constexpr SwitchDesign kBananaSplit{.family = SwitchFamily::Linear,
                                    .springGrams = 62,
                                    .housingHz = 3300,
                                    .housingModeHz = 2100,
                                    .springPingHz = 4800,
                                    .springPing = 0.025};
constexpr SwitchDesign kBananaSplitLubed{.family = SwitchFamily::Linear,
                                         .springGrams = 62,
                                         .housingHz = 3300,
                                         .housingModeHz = 2100,
                                         .lubed = true,
                                         .springPingHz = 4800,
                                         .springPing = 0.025};
// Self-lubricating housing: as quiet as a lubed switch, heavy and deep.
constexpr SwitchDesign kCream{.family = SwitchFamily::Linear,
                              .springGrams = 70,
                              .housingHz = 3500,
                              .housingModeHz = 1700,
                              .lubed = true,
                              .springPingHz = 5000,
                              .springPing = 0.02};
// A light click, lower and softer than the blue.
constexpr SwitchDesign kLightClick{.family = SwitchFamily::Clicky,
                                   .springGrams = 50,
                                   .housingHz = 10000,
                                   .housingModeHz = 3800,
                                   .feature = 1.2,
                                   .clickHz = 3000,
                                   .springPingHz = 6800,
                                   .springPing = 0.02,
                                   .releaseFeature = 0.4};
// Magnetic sensing: no contact leaf, no click; a light linear stem.
constexpr SwitchDesign kMagnetic{.family = SwitchFamily::Linear,
                                 .springGrams = 45,
                                 .housingHz = 10500,
                                 .housingModeHz = 4600,
                                 .contactLeaf = false,
                                 .springPingHz = 7200,
                                 .springPing = 0.01};

// A buckling spring: the spring snaps sideways and its hammer strikes the membrane half-way
// down, a loud, low clack; the spring rings in its barrel; it snaps back as loudly on the
// way up.
constexpr SwitchDesign kBucklingSpring{.family = SwitchFamily::Clicky,
                                       .springGrams = 72,
                                       .housingHz = 6500,
                                       .housingModeHz = 2400,
                                       .feature = 1.5,
                                       .clickHz = 2300,
                                       .contactLeaf = false,
                                       .springPingHz = 3900,
                                       .springPing = 0.045,
                                       .releaseLevel = 0.95,
                                       .releaseFeature = 0.9};
// Electro-capacitive under a rubber dome: a soft, rounded bump, the dome damping the
// landing; no leaf, no spring ping; the slider tops out audibly.
constexpr SwitchDesign kElectroCapacitive{.family = SwitchFamily::Tactile,
                                          .springGrams = 45,
                                          .housingHz = 3200,
                                          .housingModeHz = 1500,
                                          .feature = 1.0,
                                          .contactLeaf = false,
                                          .lubed = true,
                                          .releaseLevel = 1.05,
                                          .releaseFeature = 0.6};
// A complicated switch with a click leaf: a sharp, high, scratchy click on the way down and
// a smaller one on the way up.
constexpr SwitchDesign kAlpsClick{.family = SwitchFamily::Clicky,
                                  .springGrams = 65,
                                  .housingHz = 11000,
                                  .housingModeHz = 4400,
                                  .feature = 1.4,
                                  .clickHz = 4800,
                                  .springPingHz = 6200,
                                  .springPing = 0.02,
                                  .releaseFeature = 0.55};

// Boards. A plastic case with a steel plate and PBT keycaps.
constexpr BoardDesign kCherryBoard{.keycaps = KeycapMaterial::Pbt,
                                   .keycapHz = 1350,
                                   .caseHz = 210,
                                   .caseDecayMs = 35,
                                   .caseLevel = 1.1,
                                   .plateHz = 1900,
                                   .plateDecayMs = 60,
                                   .plateLevel = 0.05,
                                   .room = {480, 3500, 0.16}};
constexpr BoardDesign kEverglideClear{.keycaps = KeycapMaterial::Abs,
                                      .keycapHz = 1500,
                                      .caseHz = 300,
                                      .caseDecayMs = 30,
                                      .caseLevel = 0.9,
                                      .room = {460, 5000, 0.16}};
// A thick, dense case and thick caps: the low "thock".
constexpr BoardDesign kThickCase{.keycaps = KeycapMaterial::Pbt,
                                 .keycapHz = 1000,
                                 .caseHz = 175,
                                 .caseDecayMs = 22,
                                 .caseLevel = 1.0,
                                 .plateHz = 900,
                                 .plateDecayMs = 40,
                                 .plateLevel = 0.015,
                                 .room = {500, 3000, 0.16},
                                 .lowBoostDb = 2};
// An aluminium case whose mid resonance rings through every stroke.
constexpr BoardDesign kMetalCase{.keycaps = KeycapMaterial::Pbt,
                                 .keycapHz = 1400,
                                 .caseHz = 330,
                                 .caseDecayMs = 60,
                                 .caseLevel = 0.8,
                                 .plateHz = 1600,
                                 .plateDecayMs = 60,
                                 .plateLevel = 0.08,
                                 .room = {520, 4500, 0.16}};
constexpr BoardDesign kBrassPlate{.keycaps = KeycapMaterial::Pbt,
                                  .keycapHz = 1150,
                                  .caseHz = 230,
                                  .caseDecayMs = 30,
                                  .caseLevel = 1.2,
                                  .plateHz = 1100,
                                  .plateDecayMs = 50,
                                  .plateLevel = 0.04,
                                  .room = {480, 3500, 0.16},
                                  .lowBoostDb = 2};
constexpr BoardDesign kCreamBoard{.keycaps = KeycapMaterial::Pbt,
                                  .keycapHz = 1050,
                                  .caseHz = 160,
                                  .caseDecayMs = 30,
                                  .caseLevel = 1.2,
                                  .rattle = 0.7,
                                  .room = {500, 2500, 0.16},
                                  .lowBoostDb = 4};
// Gaming boards: thin ABS caps, a hollow case, an exposed plate.
constexpr BoardDesign kGamingBoard{.keycaps = KeycapMaterial::Abs,
                                   .keycapHz = 1600,
                                   .caseHz = 380,
                                   .caseDecayMs = 30,
                                   .caseLevel = 0.8,
                                   .plateHz = 2200,
                                   .plateDecayMs = 70,
                                   .plateLevel = 0.06,
                                   .rattle = 1.3,
                                   .room = {460, 5000, 0.16}};
constexpr BoardDesign kAluminiumTop{.keycaps = KeycapMaterial::Abs,
                                    .keycapHz = 1450,
                                    .caseHz = 300,
                                    .caseDecayMs = 50,
                                    .caseLevel = 0.8,
                                    .plateHz = 2100,
                                    .plateDecayMs = 60,
                                    .plateLevel = 0.1,
                                    .room = {480, 5500, 0.16}};

// A heavy terminal board: thick two-piece PBT caps, a steel backplate, a big case.
constexpr BoardDesign kSteelBackplate{.keycaps = KeycapMaterial::Pbt,
                                      .keycapHz = 1150,
                                      .caseHz = 170,
                                      .caseDecayMs = 45,
                                      .caseLevel = 1.3,
                                      .plateHz = 650,
                                      .plateDecayMs = 60,
                                      .plateLevel = 0.06,
                                      .rattle = 1.2,
                                      .room = {520, 4500, 0.18}};
constexpr BoardDesign kCapacitiveBoard{.keycaps = KeycapMaterial::Pbt,
                                       .keycapHz = 950,
                                       .caseHz = 190,
                                       .caseDecayMs = 35,
                                       .caseLevel = 1.1,
                                       .plateHz = 1300,
                                       .plateDecayMs = 40,
                                       .plateLevel = 0.03,
                                       .rattle = 0.8,
                                       .room = {480, 3000, 0.16},
                                       .lowBoostDb = 3};
// An older board: thin ABS caps, a light plastic case.
constexpr BoardDesign kVintageBoard{.keycaps = KeycapMaterial::Abs,
                                    .keycapHz = 1500,
                                    .caseHz = 260,
                                    .caseDecayMs = 35,
                                    .caseLevel = 0.9,
                                    .plateHz = 1800,
                                    .plateDecayMs = 60,
                                    .plateLevel = 0.05,
                                    .rattle = 1.1,
                                    .room = {460, 5000, 0.16}};

// Each pack is heard through a microphone of its own, as recorded packs are: even two
// packs of one board differ a little in colour.
PackRecipe recipe(std::string folder, std::string name, PackLayout layout,
                  std::vector<std::string> tags, const SwitchDesign& keySwitch,
                  const BoardDesign& board, Microphone microphone) {
    SwitchParams params = switchParamsFor(keySwitch, board);
    params.boardSeed = stableHash(folder);
    params.body.seed = params.boardSeed;
    params.microphone = microphone;
    return {std::move(folder), std::move(name),  layout,
            std::move(tags),   keySwitch.family, std::move(params)};
}

std::vector<PackRecipe> makeBuiltInPacks() {
    using enum PackLayout;
    return {
        recipe("CherryMX-black-pbt", "CherryMX Black - PBT", SingleFile, {"linear"}, kCherryBlack,
               kCherryBoard, {2500, -5}),
        recipe("CherryMX-blue-pbt", "CherryMX Blue - PBT", SingleFile, {"clicky"}, kCherryBlue,
               kCherryBoard, {4500, 4}),
        recipe("CherryMX-brown-pbt", "CherryMX Brown - PBT", SingleFile, {"tactile"}, kCherryBrown,
               kCherryBoard, {3000, 4}),
        recipe("CherryMX-red-pbt", "CherryMX Red - PBT", SingleFile, {"linear"}, kCherryRed,
               kCherryBoard, {7000, 4}),
        recipe("Everglide-crystal-purple", "Everglide Crystal Purple", SingleFile, {"tactile"},
               kCrystalPurple, kEverglideClear, {5000, 4}),
        recipe("Everglide-oreo", "Everglide Oreo", PerFile, {"linear", "thocky"}, kOreo, kThickCase,
               {250, 8}),
        recipe("Gateron Black Ink - Revolt", "Gateron Black Ink - Revolt", SingleFile, {"linear"},
               kBlackInk, kMetalCase, {5000, 0}),
        recipe("Gateron Browns - Revolt", "Gateron Browns - Revolt", SingleFile, {"tactile"},
               kGateronBrown, kMetalCase, {2500, -4}),
        recipe("Gateron Reds - Revolt", "Gateron Reds - Revolt", SingleFile, {"linear"},
               kGateronRed, kMetalCase, {2500, 5}),
        recipe("Banana Split lubed", "Banana Split - Lubed", PerFile, {"linear", "thocky", "lubed"},
               kBananaSplitLubed, kBrassPlate, {350, 4}),
        recipe("Banana Split stock", "Banana Split - Stock", PerFile, {"linear", "thocky"},
               kBananaSplit, kBrassPlate, {600, 4}),
        recipe("NovelKeys-cream", "NovelKeys Cream", PerFile, {"linear", "thocky"}, kCream,
               kCreamBoard, {500, -3}),
        recipe("Razer Blackwidow Elite", "Razer Blackwidow Elite", SingleFile, {"clicky"},
               kLightClick, kGamingBoard, {3000, -4}),
        recipe("Apex-Pro-TKL", "Apex Pro TKL", PerFile, {"linear", "magnetic"}, kMagnetic,
               kAluminiumTop, {9000, 4}),
        recipe("Buckling-spring", "Buckling Spring", PerFile, {"clicky", "buckling spring"},
               kBucklingSpring, kSteelBackplate, {2500, 3}),
        recipe("Electro-capacitive", "Electro-Capacitive 45g", SingleFile,
               {"tactile", "thocky", "capacitive"}, kElectroCapacitive, kCapacitiveBoard, {800, 4}),
        recipe("Alps-clicky", "Alps Clicky", SingleFile, {"clicky"}, kAlpsClick, kVintageBoard,
               {4000, 4}),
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
