// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry point: a QApplication exists for the whole run, offscreen unless the
// environment names another platform. The data directories point at an empty temporary
// folder, so that sound packs the user installed never reach a test.
//
// Without a TMPDIR of the caller's, temporary files live in memory (/dev/shm) where the
// system offers it: the preferences store syncs every write, which on a busy disk takes
// longer than the tests themselves.
#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <gmock/gmock.h>
#include <optional>
#include <system_error>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    std::optional<QTemporaryDir> inMemory;
    if (qEnvironmentVariableIsEmpty("TMPDIR") && QFileInfo("/dev/shm").isWritable()) {
        inMemory.emplace("/dev/shm/tavik-tests-XXXXXX");
        if (inMemory->isValid())
            qputenv("TMPDIR", inMemory->path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    const QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.filePath("home").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.filePath("dirs").toLocal8Bit());
    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Qt cannot name every file a test leaves behind (names that are not UTF-8).
    if (inMemory) {
        std::error_code ignored;
        std::filesystem::remove_all(inMemory->path().toStdString(), ignored);
    }
    return result;
}
