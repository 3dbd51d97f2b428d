// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window on the X server that with-services.sh started, with the trayer
// tray host: opened from the tray menu by a real click, opened by a second start of the
// tavik program, and retitled by a language switch in its General tab.
#include "BuildConfig.h"
#include "TestConfig.h"
#include "app/AppDelegate.h"
#include "platform/SingleInstance.h"
#include "support/FakeApplication.h"
#include "support/MonitorRecorder.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <gmock/gmock.h>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Runs xdotool and returns its standard output, trimmed.
QString xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The X window whose title is exactly `title`, once it is on screen.
bool waitForWindowTitled(const QString& title) {
    return waitUntil(
        [&] {
            return !xdotool({"search", "--onlyvisible", "--name",
                             "^" + QRegularExpression::escape(title) + "$"})
                        .isEmpty();
        },
        10s);
}

QString windowGeometry(const QString& title) {
    const QString id = xdotool({"search", "--onlyvisible", "--name",
                                "^" + QRegularExpression::escape(title) + "$"})
                           .split('\n')
                           .first();
    return xdotool({"getwindowgeometry", id});
}

void click(const QPoint& where) {
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(where.x()),
                                            QString::number(where.y()), "click", "1"}),
              0);
}

class TrayHost {
public:
    TrayHost() {
        process.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "96", "--height", "32"});
    }
    ~TrayHost() {
        process.kill();
        process.waitForFinished(5000);
    }
    QProcess process;
};

TEST(SettingsWindowLiveTest, MenuItemAndSecondStartOpenTheWindowAndLanguageRetitlesIt) {
    TrayHost tray;
    ASSERT_TRUE(tray.process.waitForStarted()) << "trayer is missing: run scripts/setup";
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10s));

    test::FakeApplication app;
    const auto instance = SingleInstance::forApplication(build::kAppId);
    AppComponents components = app.components();
    components.instance = instance.get();
    AppDelegate delegate(components);
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.hasCompletedInitialization());

    // A left click on the tray item opens the menu; a click on its settings item opens
    // the window.
    // Placed by the tray host: until then the item reports the origin.
    ASSERT_TRUE(waitUntil([&] { return delegate.statusItem()->geometry().x() > 0; }, 10s));
    click(delegate.statusItem()->geometry().center());
    QMenu* menu = delegate.menu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QAction* settingsItem = menu->findChild<QAction*>("settings");
    ASSERT_NE(settingsItem, nullptr);
    click(menu->mapToGlobal(menu->actionGeometry(settingsItem).center()));
    ASSERT_TRUE(waitForWindowTitled("Tavik Settings"));
    EXPECT_THAT(windowGeometry("Tavik Settings").toStdString(),
                testing::HasSubstr("Geometry: 760x540"));

    // A second start of the program, three seconds after this one's launch, opens a new
    // window once this one is closed.
    SettingsView* fromMenu = delegate.settingsWindow();
    fromMenu->close();
    app.clock.advance(3s);
    QProcess second;
    second.start(QString(test::kBinDir) + "/tavik", {});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] {
        return delegate.settingsWindow() != fromMenu && delegate.settingsWindow() &&
               delegate.settingsWindow()->isVisible();
    }));
    ASSERT_TRUE(waitForWindowTitled("Tavik Settings"));
    EXPECT_THAT(windowGeometry("Tavik Settings").toStdString(),
                testing::HasSubstr("Geometry: 760x540"));

    auto* language = delegate.settingsWindow()->findChild<QComboBox*>("language");
    ASSERT_NE(language, nullptr);
    const int german = static_cast<int>(AppLanguage::german);
    language->setCurrentIndex(german);
    emit language->activated(german);
    EXPECT_TRUE(waitForWindowTitled("Tavik-Einstellungen"));

    // With the menu open, the shortcut it shows beside its settings item works.
    SettingsView* fromSecondStart = delegate.settingsWindow();
    fromSecondStart->close();
    click(delegate.statusItem()->geometry().center());
    QPointer<QMenu> reopened(delegate.menu());
    ASSERT_TRUE(waitUntil([&] { return reopened->isVisible(); }));
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+comma"}), 0);
    EXPECT_TRUE(waitUntil([&] {
        return delegate.settingsWindow() != fromSecondStart && delegate.settingsWindow() &&
               delegate.settingsWindow()->isVisible();
    }));
    EXPECT_TRUE(reopened.isNull() || !reopened->isVisible());
}

} // namespace
} // namespace tavik
