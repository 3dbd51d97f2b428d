// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in packs rendered and measured once per test process: each takes seconds,
// and many tests look at all seventeen.
#pragma once

#include "PackRenderer.h"
#include "SoundAnalysis.h"

#include <map>
#include <string>

namespace tavik::packgen::test {

inline const RenderedPack& renderedPack(const std::string& folder) {
    static const std::map<std::string, RenderedPack> packs = [] {
        std::map<std::string, RenderedPack> all;
        for (const PackRecipe& recipe : builtInPacks())
            all.emplace(recipe.folder, renderPack(recipe));
        return all;
    }();
    return packs.at(folder);
}

inline const PackMeasures& measuredPack(const std::string& folder) {
    static std::map<std::string, PackMeasures> measures;
    if (!measures.contains(folder))
        measures.emplace(folder, measurePack(renderedPack(folder)));
    return measures.at(folder);
}

} // namespace tavik::packgen::test
