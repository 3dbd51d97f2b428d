// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the application delegate with input access denied, so that the tray item, its
// menu with the permission item, and both permission dialogs appear for screenshots.
// Everything else is the real program: packs, settings, audio, tray and dialogs.
#include "app/AppDelegate.h"
#include "app/QtDesktopShell.h"
#include "platform/ResourceLocator.h"
#include "platform/SingleInstance.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeyEventSource.h"
#include "services/HotkeyManager.h"
#include "services/KeyboardMonitor.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // This program lives outside bin/, so it names the build's resources itself.
    tavik::ResourceLocator::setOverride(TAVIK_BUILD_SHARE_DIR);

    tavik::FakeKeyEventSource keys;
    tavik::FakeInputAccess access;
    access.deny();
    tavik::KeyboardMonitor keyboard(keys, access);
    tavik::HotkeyManager hotkeys(keys, access, [] { return std::optional<std::string>(); });

    tavik::QtDesktopShell shell;
    tavik::SingleInstance instance(QDir::tempPath(), "tavik-screenshot-stage");
    tavik::AppComponents components = tavik::AppComponents::shared(shell, instance);
    components.keyboard = [&keyboard]() -> tavik::KeyboardMonitor& { return keyboard; };
    components.hotkeys = [&hotkeys]() -> tavik::HotkeyManager& { return hotkeys; };
    components.configureAnalytics = [] { return false; };
    tavik::AppDelegate delegate(components);
    QTimer::singleShot(0, &delegate, &tavik::AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
