// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry point: a QApplication exists for the whole run, offscreen unless the
// environment names another platform. The data directories point at an empty temporary
// folder, so that sound packs the user installed never reach a test.
#include <QApplication>
#include <QTemporaryDir>
#include <gmock/gmock.h>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.filePath("home").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.filePath("dirs").toLocal8Bit());
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
