// SPDX-License-Identifier: GPL-3.0-or-later
// The whole application against the X server and PulseAudio daemon that
// with-services.sh started: keys typed with xdotool must come out of the null sink.
#include "BuildConfig.h"
#include "TestConfig.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/EmphasizedMenuItemStyle.h"
#include "platform/DesktopShell.h"
#include "platform/SingleInstance.h"
#include "services/KeyboardMonitor.h"
#include "support/Files.h"
#include "support/LocalHttpsServer.h"
#include "support/LockFiles.h"
#include "support/LogCapture.h"
#include "support/MonitorRecorder.h"
#include "support/PrivateXServer.h"
#include "support/TestCertificates.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <map>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::loudest;
using test::MonitorRecorder;
using test::waitUntil;

void typeWithXdotool(const QString& text) {
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "120", text}), 0);
}

// One `tavik` process with its own home, reading its output line by line.
class TavikProcess {
public:
    explicit TavikProcess(const QString& home, const QStringList& arguments = {},
                          const QProcessEnvironment& extra = {}) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_STATE_HOME", home + "/state");
        environment.insert(extra);
        process.setProcessEnvironment(environment);
        // Diagnostics are standard output; standard error belongs to Qt and the runtime.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString tavik = QString(test::kBinDir) + "/tavik";
        process.start(tavik, arguments);
    }
    ~TavikProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QStringList lines() {
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output.split('\n');
    }
    bool waitForLine(const QString& line, std::chrono::milliseconds timeout = 10s) {
        return waitUntil([&] { return lines().contains(line); }, timeout);
    }

    QProcess process;
    QString output;
};

TEST(AppLiveTest, TavikStartsPlaysTypedKeysAndKeepsOneInstance) {
    QTemporaryDir home;
    TavikProcess first(home.path());
    ASSERT_TRUE(first.waitForLine("✅ Tavik initialized successfully!"))
        << first.output.toStdString();
    const QStringList startUp = first.lines();
    qsizetype position = 0;
    for (const char* line :
         {"🚀 Application launching...", "✅ This is the only instance of Tavik running",
          "🔧 Initializing app...", "✅ Sound packs loaded successfully",
          "✅ Keyboard monitoring started", "🏥 Starting health check timer (checks every 60s)",
          "✅ Tavik initialized successfully!"}) {
        position = startUp.indexOf(line, position);
        ASSERT_GE(position, 0) << "missing or out of order: " << line;
    }

    MonitorRecorder recorder("", "tavik_null");
    ASSERT_TRUE(recorder.waitUntilRecording());
    typeWithXdotool("tavik");
    EXPECT_GT(loudest(recorder.stop()), 0.05f) << "typing produced no sound";

    TavikProcess second(home.path());
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);
    const QStringList secondLines = second.lines();
    EXPECT_TRUE(secondLines.contains("🔍 Found 2 instances of Tavik running"));
    EXPECT_TRUE(secondLines.contains(
        QString("✅ Activating existing instance (PID: %1)").arg(first.process.processId())));
    EXPECT_TRUE(
        secondLines.contains("⚠️ Another instance of Tavik is already running. Exiting..."));
    EXPECT_EQ(secondLines.filter(QRegularExpression("\\S")).last(), "👋 Tavik terminated (forced)");

    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_TRUE(
        first.waitForLine("🔄 applicationShouldHandleReopen called - hasVisibleWindows: false"));

    ::kill(static_cast<pid_t>(first.process.processId()), SIGTERM);
    ASSERT_TRUE(first.process.waitForFinished(10000));
    EXPECT_EQ(first.process.exitCode(), 0);
    EXPECT_EQ(first.lines().filter(QRegularExpression("\\S")).last(),
              "👋 Tavik terminated (forced)");
}

// The X display goes and comes back while Tavik runs, as XWayland does under a Wayland
// desktop: the program draws elsewhere (offscreen here, a Wayland compositor there) and
// captures keys through the display. The first return mostly comes before the next
// permission check, which then repairs the capture; the second only after the check has
// seen the display gone.
TEST(AppLiveTest, AnXDisplayLostAndBackIsHeardAgain) {
    test::PrivateXServer display;
    ASSERT_TRUE(display.isRunning()) << "Xvfb did not start";
    QProcessEnvironment session;
    session.insert("DISPLAY", display.display());
    session.insert("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    TavikProcess tavik(home.path(), {}, session);
    ASSERT_TRUE(tavik.waitForLine("✅ Tavik initialized successfully!"))
        << tavik.output.toStdString();
    const auto count = [&](const QString& line) { return tavik.lines().count(line); };
    const QString started = "✅ Keyboard monitoring started (listen-only mode)";
    const QString revoked = "🚨 Input Monitoring permission was revoked - stopping monitoring";
    const auto heard = [&] {
        MonitorRecorder recorder("", "tavik_null");
        if (!recorder.waitUntilRecording())
            return false;
        QProcess xdotool;
        xdotool.setProcessEnvironment(display.environment());
        xdotool.start("xdotool", {"type", "--delay", "120", "back"});
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0 &&
               loudest(recorder.stop()) > 0.05f;
    };
    ASSERT_TRUE(heard()) << "typing produced no sound: " << tavik.output.toStdString();
    const QString pid = QString::number(tavik.process.processId());
    const auto descriptors = test::openDescriptors(pid.toStdString());

    for (int round = 1; round <= 2; ++round) {
        const int starts = count(started);
        const int revocations = count(revoked);
        display.kill();
        ASSERT_TRUE(waitUntil([&] {
            return count("⚠️ Lost the connection to the X display: key capture through X11 "
                         "stopped") == round;
        }));
        if (round == 2) {
            ASSERT_TRUE(waitUntil([&] { return count(revoked) > revocations; }));
        }
        ASSERT_TRUE(display.restart());
        ASSERT_TRUE(waitUntil([&] { return count(started) > starts; }, 10s))
            << "round " << round << ": " << tavik.output.toStdString();
        EXPECT_TRUE(heard()) << "round " << round;
        EXPECT_EQ(test::openDescriptors(pid.toStdString()), descriptors) << "round " << round;
    }
    EXPECT_EQ(tavik.process.state(), QProcess::Running);
}

// Where the tray host's panel is on screen, once it is mapped.
QRect trayPanel() {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--class", "trayer"});
    search.waitForFinished(5000);
    const QString id = QString::fromUtf8(search.readAllStandardOutput()).split('\n').first();
    if (id.trimmed().isEmpty())
        return {};
    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", "--shell", id.trimmed()});
    geometry.waitForFinished(5000);
    QMap<QString, int> values;
    for (const QString& line : QString::fromUtf8(geometry.readAllStandardOutput()).split('\n'))
        if (const auto parts = line.split('='); parts.size() == 2)
            values[parts[0]] = parts[1].toInt();
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// Whether the screen shows a patch of the update offer's orange.
bool screenShowsOrange() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QColor orange = EmphasizedMenuItemStyle::orange();
    int matches = 0;
    for (int y = 0; y < screen.height(); y += 2)
        for (int x = 0; x < screen.width(); x += 2) {
            const QColor c = screen.pixelColor(x, y);
            matches += std::abs(c.red() - orange.red()) < 30 &&
                       std::abs(c.green() - orange.green()) < 30 && c.blue() < 50;
        }
    return matches > 20;
}

// The program as built, with the release host it was configured with, against a local
// HTTPS server: the host name reaches the server through a loopback tunnel (the proxy
// the program is given) and the program checks the feed against the test's certificate
// authority alone (handed over through the environment, which only a test build honours;
// no namespace, so it runs in a chroot or a container too). The offer shows in its menu.
TEST(AppLiveTest, OffersANewerReleaseFromTheFeedInItsMenu) {
    const QString host = QString::fromUtf8(build::kReleaseHost);
    if (host.isEmpty())
        GTEST_SKIP() << "this build never looks for updates";
    const test::TestCertificates certificates(host);
    ASSERT_TRUE(certificates.isValid());
    test::LocalHttpsServer server(certificates.serverCertificate, certificates.serverKey);
    const QByteArray feed =
        nlohmann::json{{"schema_version", 1},
                       {"linux",
                        {{"version", "9.1.0"},
                         {"build", 12},
                         {"download_url", "https://" + host.toStdString() + "/download/tavik.deb"},
                         {"page_url", "https://" + host.toStdString() + "/en/download/"}}}}
            .dump()
            .c_str();
    server.answer = {test::LocalHttpsServer::jsonHead(feed.size()), feed};

    QProcessEnvironment environment;
    environment.insert("https_proxy", QString("http://127.0.0.1:%1").arg(server.serverPort()));
    const QString trust = certificates.trustStore() + "/ca-certificates.crt";
    environment.insert("TAVIK_TEST_CA_CERTIFICATES", trust);
    QProcess tray;
    tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                          "96", "--height", "32"});
    ASSERT_TRUE(tray.waitForStarted()) << "trayer is missing: run scripts/setup --test";
    ASSERT_TRUE(waitUntil([] { return !trayPanel().isNull(); }, 10s));
    QTemporaryDir home;
    TavikProcess first(home.path(), {}, environment);
    ASSERT_TRUE(first.waitForLine("📢 Update available: 9.1.0", 30s)) << first.output.toStdString();
    EXPECT_TRUE(first.lines().contains("⚠️ Test build: the release feed is checked against " +
                                       trust + " only"));
    ASSERT_EQ(server.tunnelTargets.size(), 1);
    EXPECT_EQ(server.tunnelTargets[0], host.toUtf8() + ":443");
    EXPECT_TRUE(server.requests[0].startsWith("GET /api/desktop-release.json HTTP/1.1"));
    EXPECT_FALSE(screenShowsOrange());
    // The fetch ran in the helper: the TLS library never loaded into the program.
    const std::string maps =
        test::readFile("/proc/" + std::to_string(first.process.processId()) + "/maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("libssl"), std::string::npos);
    EXPECT_EQ(maps.find("libcrypto"), std::string::npos);

    // A left click on the tray item opens the menu. The tray host packs its one item at
    // one end of its panel: click each cell of the panel until the menu shows.
    const QRect panel = trayPanel();
    ASSERT_TRUE(panel.isValid()) << "the tray host's panel is not on screen";
    bool shown = false;
    for (int x = panel.left() + panel.height() / 2; x < panel.right() && !shown;
         x += panel.height()) {
        QProcess::execute("xdotool", {"mousemove", QString::number(x),
                                      QString::number(panel.center().y()), "click", "1"});
        shown = waitUntil(screenShowsOrange, 3s);
        if (!shown)
            QProcess::execute("xdotool", {"key", "Escape"});
    }
    EXPECT_TRUE(shown) << "the menu shows no update item";
    tray.kill();
    tray.waitForFinished(5000);
}

// What a desktop shortcut would run: each option is carried out by the running program;
// with none running, the option fails.
// `xprop -id window properties...`, one line per property.
QString xprop(const QString& window, const QStringList& properties) {
    QProcess process;
    process.start("xprop", QStringList{"-id", window} + properties);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(AppLiveTest, TheSettingsWindowIsOneTheDesktopKnows) {
    QTemporaryDir home;
    TavikProcess running(home.path());
    ASSERT_TRUE(running.waitForLine("✅ Tavik initialized successfully!"))
        << running.output.toStdString();
    TavikProcess command(home.path(), {"--settings"});
    ASSERT_TRUE(command.process.waitForFinished(10000));
    QString window;
    ASSERT_TRUE(waitUntil(
        [&] {
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--name", "^Tavik Settings$"});
            search.waitForFinished(5000);
            window = QString::fromUtf8(search.readAllStandardOutput()).split('\n').first();
            return !window.isEmpty();
        },
        10s));

    // The class names the desktop entry, which names it back as its StartupWMClass.
    const QString properties = xprop(window, {"WM_CLASS", "_NET_WM_ICON", "_NET_WM_STATE"});
    EXPECT_THAT(properties.toStdString(),
                testing::HasSubstr("WM_CLASS(STRING) = \"tavik\", \"tavik\""));
    std::ifstream entry(test::kDesktopEntry);
    const std::string desktopEntry((std::istreambuf_iterator<char>(entry)), {});
    EXPECT_THAT(desktopEntry, testing::HasSubstr("\nStartupWMClass=tavik\n"));
    // The icon is there, as pixels.
    EXPECT_THAT(properties.toStdString(), testing::HasSubstr("_NET_WM_ICON(CARDINAL) ="));
    // An ordinary window: not kept above the others.
    EXPECT_THAT(properties.toStdString(), testing::Not(testing::HasSubstr("_NET_WM_STATE_ABOVE")));
}

TEST(AppLiveTest, CommandLineOptionsDriveTheRunningInstance) {
    QTemporaryDir home;
    TavikProcess running(home.path());
    ASSERT_TRUE(running.waitForLine("✅ Tavik initialized successfully!"))
        << running.output.toStdString();
    const auto send = [&](const QString& option) {
        TavikProcess command(home.path(), {option});
        EXPECT_TRUE(command.process.waitForFinished(10000)) << option.toStdString();
        return command.process.exitCode();
    };

    EXPECT_EQ(send("--toggle"), 0);
    EXPECT_TRUE(running.waitForLine("🛑 Tavik disabled - keyboard monitoring stopped"));
    EXPECT_EQ(send("--toggle"), 0);
    EXPECT_TRUE(running.waitForLine("✅ Tavik enabled - keyboard monitoring started"));
    EXPECT_EQ(send("--settings"), 0);
    EXPECT_TRUE(waitUntil(
        [] {
            return QProcess::execute("xdotool",
                                     {"search", "--onlyvisible", "--name", "Tavik Settings"}) == 0;
        },
        10s))
        << "--settings opened no settings window";
    EXPECT_EQ(send("--quit"), 0);
    ASSERT_TRUE(running.process.waitForFinished(10000));
    EXPECT_EQ(running.process.exitCode(), 0);
    const QStringList lines = running.lines();
    EXPECT_TRUE(lines.contains("👋 User initiated quit"));
    EXPECT_EQ(lines.filter(QRegularExpression("\\S")).last(), "👋 Tavik terminated (graceful)");

    EXPECT_EQ(send("--toggle"), 1);
}
// Many desktop shortcuts at once: every `tavik --toggle` that the running program took
// exits 0 and is carried out exactly once; one refused for load says so and exits 3;
// none claims that Tavik is not running. The quit that follows is taken and honoured.
TEST(AppLiveTest, ToggleFromManyClientsAtOnceReportsWhatHappened) {
    QTemporaryDir home;
    TavikProcess running(home.path());
    ASSERT_TRUE(running.waitForLine("✅ Tavik initialized successfully!"))
        << running.output.toStdString();
    const auto toggles = [&] {
        return running.lines().filter(QRegularExpression("^✅ Tavik (en|dis)abled$")).size();
    };

    constexpr int kClients = 200;
    std::vector<std::unique_ptr<TavikProcess>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<TavikProcess>(home.path(), QStringList{"--toggle"}));
    // Reading the running program's output meanwhile, so that it never waits on a full pipe.
    ASSERT_TRUE(waitUntil(
        [&] {
            running.lines();
            return std::all_of(clients.begin(), clients.end(), [](const auto& client) {
                return client->process.state() == QProcess::NotRunning;
            });
        },
        300s));
    std::map<int, int> exitCodes;
    for (auto& client : clients)
        ++exitCodes[client->process.exitCode()];
    EXPECT_EQ(exitCodes[0] + exitCodes[CommandLine::kBusyStatus], kClients)
        << "exit 1: " << exitCodes[1];
    EXPECT_GT(exitCodes[0], 0);

    // Every toggle taken is carried out before the quit is sent, so nothing refuses it.
    EXPECT_TRUE(waitUntil([&] { return toggles() >= exitCodes[0]; }, 60s));
    TavikProcess quit(home.path(), {"--quit"});
    ASSERT_TRUE(waitUntil(
        [&] {
            running.lines();
            return quit.process.state() == QProcess::NotRunning;
        },
        30s));
    EXPECT_EQ(quit.process.exitCode(), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            running.lines();
            return running.process.state() == QProcess::NotRunning;
        },
        60s));
    EXPECT_EQ(running.process.exitCode(), 0);
    EXPECT_TRUE(running.lines().contains("👋 User initiated quit"));
    EXPECT_EQ(toggles(), exitCodes[0]);
}

// The single-instance lock names a live process that is not Tavik (its process id was
// reused). Tavik asks the socket, not the process name: when no instance has answered
// there for longer than a start-up takes, it starts; while the lock is fresh it leaves, and
// says by its exit status that nothing took over its start.
TEST(AppLiveTest, ALockHeldByAnotherLiveProcessDoesNotPassForTavik) {
    const struct {
        std::chrono::seconds lockAge;
        bool starts;
    } cases[] = {{60s, true}, {0s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lockAge.count());
        QTemporaryDir home;
        QTemporaryDir runtime; // private: the lock and socket live here
        // The lock names this test process: alive, and running under the name the lock names.
        ASSERT_TRUE(test::writeLockOfLiveProcess(
            runtime.filePath(QString("%1-%2.lock").arg(build::kAppId).arg(::getuid())), c.lockAge));

        QProcessEnvironment environment;
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        TavikProcess tavik(home.path(), {}, environment);
        if (c.starts) {
            EXPECT_TRUE(tavik.waitForLine("✅ Tavik initialized successfully!"))
                << tavik.output.toStdString();
            EXPECT_TRUE(tavik.lines().contains("✅ This is the only instance of Tavik running"));
            TavikProcess quit(home.path(), {"--quit"}, environment);
            EXPECT_TRUE(quit.process.waitForFinished(10000));
            EXPECT_EQ(quit.process.exitCode(), 0);
        }
        ASSERT_TRUE(tavik.process.waitForFinished(20000)) << tavik.output.toStdString();
        if (!c.starts) {
            EXPECT_EQ(tavik.process.exitCode(), 1);
            EXPECT_TRUE(tavik.lines().contains("❌ The running instance of Tavik did not answer"))
                << tavik.output.toStdString();
        }
    }
}

// A change is written a moment after it is made; one still waiting when the system ends
// the program (a logout sends SIGTERM) is in the file all the same.
TEST(AppLiveTest, AChangeStillWaitingAtSigtermIsSaved) {
    QTemporaryDir home;
    TavikProcess running(home.path());
    ASSERT_TRUE(running.waitForLine("✅ Tavik initialized successfully!"))
        << running.output.toStdString();
    TavikProcess toggle(home.path(), {"--toggle"});
    ASSERT_TRUE(toggle.process.waitForFinished(10000));
    ASSERT_TRUE(running.waitForLine("🛑 Tavik disabled - keyboard monitoring stopped"));
    ::kill(static_cast<pid_t>(running.process.processId()), SIGTERM);
    ASSERT_TRUE(running.process.waitForFinished(10000));
    EXPECT_EQ(running.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.process.exitCode(), 0);
    const auto preferences = nlohmann::json::parse(
        test::readFile(home.path().toStdString() + "/config/tavik/preferences.json"), nullptr,
        false);
    ASSERT_TRUE(preferences.is_object()) << running.output.toStdString();
    EXPECT_EQ(preferences.value("isTavikEnabled", true), false);
}

class QuietShell final : public DesktopShell {
public:
    int runAlert(const Alert&) override { return 1; }
    bool openUrl(const QUrl&) override { return true; }
    void activateApplication() override {}
    void terminate(int) override { ++terminations; }
    int terminations = 0;
};

// In this process, on the shared components, so the quit can be driven from the menu.
TEST(AppLiveTest, QuitFromTheMenuStopsEverythingGracefully) {
    QTemporaryDir runtime;
    test::LogCapture log;
    QuietShell shell;
    SingleInstance instance(runtime.path(), "live-test");
    AppDelegate delegate(AppComponents::shared(shell, instance));
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.hasCompletedInitialization());

    MonitorRecorder recorder("", "tavik_null");
    ASSERT_TRUE(recorder.waitUntilRecording());
    typeWithXdotool("quit");
    EXPECT_GT(loudest(recorder.stop()), 0.05f);

    bool finished = false;
    QObject::connect(&delegate, &AppDelegate::shutdownFinished, [&finished] { finished = true; });
    delegate.quitApp();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(shell.terminations, 1);
    EXPECT_FALSE(KeyboardMonitor::shared().isMonitoring());
    delegate.applicationWillTerminate();
    const auto lines = log.lines();
    const auto quit = std::find(lines.begin(), lines.end(), "👋 User initiated quit");
    ASSERT_NE(quit, lines.end());
    EXPECT_NE(std::find(quit, lines.end(), "✅ Graceful cleanup completed, terminating..."),
              lines.end());
    EXPECT_EQ(lines.back(), "👋 Tavik terminated (graceful)");
}

} // namespace
} // namespace tavik
