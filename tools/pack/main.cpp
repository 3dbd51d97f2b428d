// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-pack: tools for sound pack authors.
#include "PackCheck.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc != 3 || std::strcmp(argv[1], "check") != 0) {
        std::fprintf(stderr, "Usage: %s check PACK_FOLDER\n", argv[0]);
        return 2;
    }
    return tavik::checkSoundPack(argv[2]);
}
