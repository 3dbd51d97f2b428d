// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-pack: tools for sound pack authors and users.
#include "PackCheck.h"
#include "PackImport.h"

#include <cstdio>
#include <string_view>

namespace {
int usage(const char* program) {
    std::fprintf(stderr,
                 "Usage: %s check PACK_FOLDER\n"
                 "       %s import PACK_FOLDER_OR_ZIP [--name FOLDER] [--force]\n",
                 program, program);
    return 2;
}

int runImport(int argc, char* argv[]) {
    tavik::PackImportOptions options;
    for (int i = 3; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--force")
            options.replaceExisting = true;
        else if (argument == "--name" && i + 1 < argc)
            options.folderName = argv[++i];
        else
            return usage(argv[0]);
    }
    return tavik::importSoundPack(argv[2], options);
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        return usage(argv[0]);
    const std::string_view command = argv[1];
    if (command == "check" && argc == 3)
        return tavik::checkSoundPack(argv[2]);
    if (command == "import")
        return runImport(argc, argv);
    return usage(argv[0]);
}
