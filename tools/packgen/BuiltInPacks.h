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

// Everything the generator needs to make one built-in pack.
struct PackRecipe {
    std::string folder; // the pack's identifier in the catalogue
    std::string name;
    PackLayout layout;
    std::vector<std::string> tags;
    SwitchParams params;
};

// The fourteen packs that ship with the application, in no particular order.
const std::vector<PackRecipe>& builtInPacks();

// The recipe for the pack in `folder`; throws std::out_of_range for an unknown folder.
const PackRecipe& builtInPack(std::string_view folder);

} // namespace tavik::packgen
