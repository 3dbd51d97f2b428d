// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-pack: tools for sound pack authors and users.
#include "BuildConfig.h"
#include "ImportInterruption.h"
#include "PackCheck.h"
#include "PackImport.h"

#include <cstdio>
#include <string_view>

namespace {
constexpr const char* kUsage =
    "Usage: tavik-pack check PACK_FOLDER\n"
    "       tavik-pack import PACK_FOLDER_OR_ZIP [--name FOLDER] [--force]\n"
    "       tavik-pack --help | --version\n"
    "Checks that a sound pack folder loads and plays in Tavik, or imports a pack (or a\n"
    "folder of recordings named <hex key code>-0.wav and -1.wav) into your own pack folder.\n";

int usage() {
    std::fputs(kUsage, stderr);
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
            return usage();
    }
    const int status = tavik::importSoundPack(argv[2], options);
    if (status > 128)
        tavik::ImportInterruption::endBy(status - 128);
    return status;
}
} // namespace

int main(int argc, char* argv[]) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (argc == 2 && (command == "--help" || command == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && command == "--version") {
        std::printf("tavik-pack %s\n", tavik::build::kVersion);
        return 0;
    }
    if (argc < 3)
        return usage();
    if (command == "check" && argc == 3)
        return tavik::checkSoundPack(argv[2]);
    if (command == "import")
        return runImport(argc, argv);
    return usage();
}
