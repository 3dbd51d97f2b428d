// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SoundPackLoader.h"

#include <QApplication>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        tavik::SoundPackLoader::shared().loadAllAvailableSoundPacks();
    } catch (const std::exception&) {
        return 1;
    }
    return QApplication::exec();
}
