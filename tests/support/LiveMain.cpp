// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the tests that need the X server and PulseAudio daemon started by
// with-services.sh (DISPLAY and PULSE_SERVER point at them).
#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
