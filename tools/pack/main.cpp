// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-pack: tools for sound pack authors.
#include "BuildConfig.h"
#include "PackCheck.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kUsage = "Usage: tavik-pack check PACK_FOLDER\n"
                               "       tavik-pack --help | --version\n"
                               "Checks that a sound pack folder loads and plays in Tavik.\n";

bool is(const char* argument, const char* option) {
    return std::strcmp(argument, option) == 0;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && (is(argv[1], "--help") || is(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && is(argv[1], "--version")) {
        std::printf("tavik-pack %s\n", tavik::build::kVersion);
        return 0;
    }
    if (argc != 3 || !is(argv[1], "check")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return tavik::checkSoundPack(argv[2]);
}
