// SPDX-License-Identifier: GPL-3.0-or-later
// The tavik program: a tray application with no main window.
#include "BuildConfig.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/MenuIcons.h"
#include "app/QtDesktopShell.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QTimer>
#include <iostream>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto command = tavik::CommandLine::parse(arguments);
    if (command.action != tavik::CommandLine::Action::run) {
        // Answered without a display. Only a command for the running instance needs its
        // socket, and looks for it without creating anything.
        QCoreApplication app(argc, argv);
        const auto instance =
            command.action == tavik::CommandLine::Action::send
                ? tavik::SingleInstance::forApplication(
                      tavik::build::kAppId, tavik::SingleInstance::Directory::findExisting)
                : nullptr;
        return command.execute(instance.get(), std::cout, std::cerr);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("tavik");
    QApplication::setApplicationVersion(tavik::build::kVersion);
    // Desktops match the windows to com.veltrano.tavik.desktop by this name and by the
    // window class "tavik" (the application name), named there as StartupWMClass.
    QApplication::setDesktopFileName(tavik::build::kAppId);
    QApplication::setWindowIcon(tavik::MenuIcons::applicationIcon());

    tavik::QtDesktopShell shell;
    const auto instance = tavik::SingleInstance::forApplication(tavik::build::kAppId);
    if (!instance)
        return 1; // the reason is logged
    tavik::AppDelegate delegate(tavik::AppComponents::shared(shell, *instance));
    tavik::TerminationSignals terminationSignals(&tavik::TerminationSignals::exitApplication);

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &tavik::AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &tavik::AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
