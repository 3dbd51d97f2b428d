// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-packgen: synthesises the built-in sound packs. Run by the build.
#include "BuiltInPacks.h"
#include "PackWriter.h"
#include "platform/Log.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s SOUNDPACKS_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        tavik::packgen::writeBuiltInPacks(argv[1]);
    } catch (const std::exception& error) {
        tavik::logLine(std::string("❌ Cannot generate the built-in sound packs: ") + error.what());
        return 1;
    }
    tavik::logLine("✅ Generated " + std::to_string(tavik::packgen::builtInPacks().size()) +
                   " sound packs in " + argv[1]);
    return 0;
}
