// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProcRunningApplications.h"

#include "support/Files.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;
using testing::Optional;
using testing::UnorderedElementsAre;

// Describes one fake process. The defaults make an ordinary sleeping process in a plain
// login-session scope, so each test sets only the fields that matter to it. With these defaults
// the scanner finds no Flatpak or Snap unit and no executable, and falls back to the command name,
// as rhythmbox at pid 102 shows.
struct ProcessSpec {
    std::string command;
    // A single unified-hierarchy line ending in a newline, as the kernel writes it. The session
    // scope names no application.
    std::string cgroup = "0::/user.slice/user-1000.slice/session-2.scope\n";
    std::string exe = {};         // symlink target; none when empty
    std::string commandLine = {}; // NUL-separated arguments; none when empty
    // The process state letter as the stat file holds it. 'Z' makes a zombie, which the scan
    // leaves out.
    char state = 'S';
    // Written into the ninth stat field. kthreadd at pid 2 gets a different value and is expected
    // to be skipped.
    unsigned long flags = 4194560;
    // The 22nd stat field. Together with the pid it tells processes apart: re-adding pid 501 with
    // a new start time counts as a new process, even with the same command name.
    unsigned long startTime = 4242;
};

// A /proc-shaped tree in a temporary directory.
class ProcTree {
public:
    // The tree lives in a proc subdirectory of the temporary directory. That leaves room beside it
    // for the desktop entries that NamesComeFromDesktopEntries writes.
    ProcTree() : root(fs::path(temp.path().toStdString()) / "proc") {
        fs::create_directories(root);
    }

    // Replaces any earlier directory for the pid. Re-adding a pid therefore drops files an earlier
    // spec created, such as exe or cmdline, and resets cgroup to the new spec.
    void add(int pid, const ProcessSpec& spec) {
        const auto dir = root / std::to_string(pid);
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Follows the proc(5) stat layout: pid, command in parentheses, state, then numeric
        // fields, with the flags at field 9 and the start time at field 22. Pid 304 below gets a
        // line that stops after the fourth field and is expected to be skipped.
        test::writeFile(dir / "stat",
                        std::to_string(pid) + " (" + spec.command + ") " + spec.state + " 1 " +
                            std::to_string(pid) + " " + std::to_string(pid) + " 0 -1 " +
                            std::to_string(spec.flags) + " 120 0 0 0 3 1 0 0 20 0 1 0 " +
                            std::to_string(spec.startTime) + " 123456 789\n");
        // Written verbatim, so specs carry the kernel's trailing newline and may hold several
        // lines.
        test::writeFile(dir / "cgroup", spec.cgroup);
        // The link target need not exist: the tests expect names taken from the link text itself.
        // With no exe entry the process looks like one whose executable cannot be read.
        if (!spec.exe.empty())
            fs::create_symlink(spec.exe, dir / "exe");
        // Written with its embedded NULs. Callers build the string with an explicit length,
        // because constructing it from a plain literal would stop at the first NUL.
        if (!spec.commandLine.empty())
            test::writeFile(dir / "cmdline", spec.commandLine);
    }
    // Reading a directory fails, also for root, which permissions would not stop.
    void makeUnreadable(int pid, const char* file) {
        const auto path = root / std::to_string(pid) / file;
        // The file goes first so its name is free for the directory that takes its place. This
        // keeps the case apart from a file that is simply gone, as pid 301 tests.
        fs::remove(path);
        fs::create_directory(path);
    }

    // Declared before root, because root's initializer reads it and members are built in
    // declaration order. Its destructor removes the whole tree at the end of each test.
    QTemporaryDir temp;
    fs::path root;
};

// Checks only identity and bundle identifier, leaving the process id and any other fields free.
// Passing std::nullopt demands that no bundle identifier was found.
auto application(const std::string& identity, std::optional<std::string> bundleIdentifier) {
    return AllOf(Field(&RunningApplication::identity, identity),
                 Field(&RunningApplication::bundleIdentifier, bundleIdentifier));
}

// An empty DesktopEntryNames gives no directories to look names up in. The two-argument
// constructor treats the tree's files as this user's processes, as OnlyTheUsersOwnProcessesCount
// shows.
ProcRunningApplications scannerFor(const fs::path& root) {
    return ProcRunningApplications(root, DesktopEntryNames({}));
}

// The specs below trace the identity order. A Flatpak scope gives the app id, and a Snap scope
// gives the snap name. Otherwise, a command name cut from the executable's base name takes the
// full base name: it comes from the exe link with " (deleted)" dropped, or from the first
// command-line argument when there is no link. A name that does not match its executable
// (a-long-thread-n against python3.11) stays as shown.
TEST(ProcRunningApplicationsTest, IdentityComesFromFlatpakSnapOrExecutable) {
    ProcTree proc;
    // app-flatpak-com.spotify.Client-48213.scope yields com.spotify.Client: the prefix, the -48213
    // and .scope are stripped.
    proc.add(100, {.command = "spotify",
                   .cgroup = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                             "app-flatpak-com.spotify.Client-48213.scope\n"});
    // snap.vlc.vlc-<uuid>.scope yields vlc, the part between "snap." and the next dot.
    proc.add(101, {.command = "vlc",
                   .cgroup = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                             "snap.vlc.vlc-3f7e58ab-1d2c-4c2b-9d5e-0c5d2a9b1f00.scope\n"});
    proc.add(102, {.command = "rhythmbox"});
    // Cut to 15 characters by the kernel; the executable says what it was.
    proc.add(103, {.command = "netease-cloud-m", .exe = "/opt/netease/netease-cloud-music"});
    // The executable was replaced by an update while running.
    proc.add(104, {.command = "teams-insiders-", .exe = "/usr/bin/teams-insiders-beta (deleted)"});
    // The executable cannot be read (another user's process); the first argument can.
    proc.add(105, {.command = "celluloid-playe",
                   .commandLine = std::string("/usr/bin/celluloid-player\0--new-window\0", 40)});
    // Renamed itself to something unrelated: keeps the name it shows.
    proc.add(106, {.command = "a-long-thread-n", .exe = "/usr/bin/python3.11"});
    // Older hybrid hierarchy: the scope shows up under the named systemd hierarchy.
    proc.add(107, {.command = "Slack",
                   .cgroup = "12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/"
                             "user@1000.service/app.slice/app-flatpak-com.slack.Slack-9.scope\n"
                             "0::/user.slice\n"});
    auto scanner = scannerFor(proc.root);

    // Each identity is paired with a bundle identifier, or with none for teams-insiders-beta,
    // celluloid-player and a-long-thread-n. Slack at pid 107 is found through its name=systemd
    // line, so lines other than the 0:: one are searched too.
    EXPECT_THAT(scanner.runningApplications(),
                UnorderedElementsAre(application("com.spotify.Client", "com.spotify.client"),
                                     application("vlc", "com.vlc"),
                                     application("rhythmbox", "com.apple.Music"),
                                     application("netease-cloud-music", "com.netease.cloudmusic"),
                                     application("teams-insiders-beta", std::nullopt),
                                     application("celluloid-player", std::nullopt),
                                     application("a-long-thread-n", std::nullopt),
                                     application("com.slack.Slack", "com.tinyspeck.slackmacgap")));
}

// The control group here names no Flatpak or Snap unit. The scanner therefore reads
// root/.flatpak-info inside the process directory and takes the name from its [Application]
// section.
TEST(ProcRunningApplicationsTest, ReadsFlatpakMetadataWhenNoScopeNamesTheApp) {
    ProcTree proc;
    proc.add(200, {.command = "bwrap-child"});
    // The [Instance] section also has a name key, so expecting org.videolan.VLC proves the section
    // is respected.
    test::writeFile(proc.root / "200/root/.flatpak-info",
                    "[Application]\nname=org.videolan.VLC\nruntime=runtime/org.kde.Platform\n\n"
                    "[Instance]\nname=not-this\n");
    auto scanner = scannerFor(proc.root);

    EXPECT_THAT(scanner.runningApplications(),
                ElementsAre(application("org.videolan.VLC", "com.vlc")));
}

// Calls identityFromControlGroups directly on single lines; an empty result means no identity.
TEST(ProcRunningApplicationsTest, ControlGroupUnitsGiveFlatpakIdsAndSnapNames) {
    // Snap units keep only the snap name: the app after it, the scope id and an _instance suffix
    // (slack_work gives slack) are dropped, and .service units count as well as scopes. A Flatpak
    // unit with a non-numeric suffix, a bare "snap.", a line without colons and an empty string
    // give nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"0::/app.slice/app-flatpak-com.mastermindzh.tidal-hifi-12.scope",
         "com.mastermindzh.tidal-hifi"},
        {"0::/app.slice/snap.spotify.spotify.5a0e5d1e-8b1c-4b8e-9d6a-2f0e1a3b4c5d.scope",
         "spotify"},
        {"0::/app.slice/snap.slack_work.slack-0f1e2d3c.scope", "slack"},
        {"0::/system.slice/snap.lxd.daemon.service", "lxd"},
        // Neither Flatpak nor Snap: no identity from the control group.
        {"0::/app.slice/app-gnome-org.gnome.Totem-4242.scope", ""},
        {"0::/app.slice/app-flatpak-com.example.App-notanumber.scope", ""},
        {"0::/app.slice/snap.", ""},
        {"garbage without colons", ""},
        {"", ""},
    };
    // Streaming the line into the failure message shows which case broke.
    for (const auto& [cgroup, identity] : cases)
        EXPECT_EQ(identityFromControlGroups(cgroup), identity) << cgroup;
}

// Each process below fails one check and only totem at 303 passes. The single expected result
// therefore shows every other case is left out rather than reported.
TEST(ProcRunningApplicationsTest, SkipsKernelThreadsZombiesVanishedAndUnreadableProcesses) {
    ProcTree proc;
    // Only the flags differ from an ordinary process.
    proc.add(2, {.command = "kthreadd", .flags = 0x00208040});
    proc.add(300, {.command = "spotify", .state = 'Z'});
    proc.add(301, {.command = "vlc"});
    fs::remove(proc.root / "301/stat"); // ended between the listing and the read
    proc.add(302, {.command = "mpv"});
    // A stat path that exists but cannot be read is skipped, just like a missing one.
    proc.makeUnreadable(302, "stat");
    proc.add(303, {.command = "totem"});
    proc.makeUnreadable(303, "cgroup"); // still known by its executable name
    proc.add(304, {.command = "rhythmbox"});
    // A stat line cut short after the parent pid, lacking flags and start time.
    test::writeFile(proc.root / "304/stat", "304 (rhythmbox) S 1 truncated");
    // Directories whose names are not all digits are not processes, even when they hold a stat
    // file.
    test::writeFile(proc.root / "self/stat", "");
    test::writeFile(proc.root / "1x/stat", "");
    // Plain files at the root, like uptime, are not processes either.
    test::writeFile(proc.root / "uptime", "1.0 2.0");
    auto scanner = scannerFor(proc.root);

    EXPECT_THAT(scanner.runningApplications(),
                ElementsAre(application("totem", "com.apple.QuickTimePlayerX")));

    // A later scan judges them the same way.
    EXPECT_THAT(scanner.runningApplications(),
                ElementsAre(application("totem", "com.apple.QuickTimePlayerX")));
}

// Three spotify processes collapse into one entry. Spotify and VLC differ from known names only in
// letter case, so they get no bundle identifier and each stays its own entry.
TEST(ProcRunningApplicationsTest, ListsEachApplicationOnceAndMatchesLetterCaseExactly) {
    ProcTree proc;
    for (int pid : {400, 401, 402})
        proc.add(pid, {.command = "spotify"});
    proc.add(403, {.command = "Spotify"});
    proc.add(404, {.command = "VLC"});
    auto scanner = scannerFor(proc.root);

    const auto& applications = scanner.runningApplications();
    EXPECT_THAT(applications, UnorderedElementsAre(application("spotify", "com.spotify.client"),
                                                   application("Spotify", std::nullopt),
                                                   application("VLC", std::nullopt)));
    for (const auto& app : applications) {
        if (app.identity == "spotify") {
            // Which of the duplicate processes is reported is left open; it only has to be one of
            // them.
            EXPECT_THAT(app.processIdentifier, testing::AnyOf(400, 401, 402));
        }
    }
}

// Traces how much is read per process. While a process is new, its cgroup is read again on each
// scan; once it has settled, only its stat line is. A change of command name or start time makes
// the process new again.
TEST(ProcRunningApplicationsTest, FollowsANewProcessUntilItSettlesThenReadsNothingMore) {
    ProcTree proc;
    proc.add(500, {.command = "snap"});
    proc.add(501, {.command = "bash"});
    auto scanner = scannerFor(proc.root);
    ASSERT_THAT(
        scanner.runningApplications(),
        UnorderedElementsAre(application("snap", std::nullopt), application("bash", std::nullopt)));

    // While it settles, a launcher moving into its Snap's control group and exec'ing
    // the application is followed.
    test::writeFile(proc.root / "500/cgroup", "0::/app.slice/snap.spotify.spotify-0a1b.scope\n");
    // On the second scan, pid 500's new control group is read and replaces the identity taken from
    // its command name.
    EXPECT_THAT(scanner.runningApplications(),
                UnorderedElementsAre(application("spotify", "com.spotify.client"),
                                     application("bash", std::nullopt)));
    // Same pid and start time as before but a new command name, so the identity follows the name.
    proc.add(501, {.command = "vlc"});
    // Counting the two scans above, the loop brings the number of scans to kSettlingScans before
    // the next check.
    for (int scan = 2; scan < ProcRunningApplications::kSettlingScans; ++scan)
        scanner.runningApplications();
    EXPECT_THAT(scanner.runningApplications(),
                UnorderedElementsAre(application("spotify", "com.spotify.client"),
                                     application("vlc", "com.vlc")));

    // Settled processes cost only their stat line: their other files are not read again.
    test::writeFile(proc.root / "500/cgroup", "0::/user.slice/session-2.scope\n");
    // Pid 500 still reports spotify, so its changed cgroup file was not read.
    EXPECT_THAT(scanner.runningApplications(),
                UnorderedElementsAre(application("spotify", "com.spotify.client"),
                                     application("vlc", "com.vlc")));

    // A late exec into another program changes the command name and is seen at once.
    proc.add(501, {.command = "worker"});
    EXPECT_THAT(scanner.runningApplications(),
                UnorderedElementsAre(application("spotify", "com.spotify.client"),
                                     application("worker", std::nullopt)));
    // So is a new process that reuses an id, even with the same command name.
    proc.add(501, {.command = "worker",
                   .cgroup = "0::/app.slice/app-flatpak-org.videolan.VLC-3.scope\n",
                   .startTime = 9999});
    // The start time moved from 4242 to 9999 with the same pid and name. The cgroup is therefore
    // read afresh and gives the Flatpak id.
    EXPECT_THAT(scanner.runningApplications(),
                UnorderedElementsAre(application("spotify", "com.spotify.client"),
                                     application("org.videolan.VLC", "com.vlc")));

    // A process that has gone is forgotten; its id coming back is a new process.
    fs::remove_all(proc.root / "501");
    // Only pid 500 is left.
    EXPECT_THAT(scanner.runningApplications(),
                ElementsAre(application("spotify", "com.spotify.client")));
    proc.add(501, {.command = "totem"});
    EXPECT_THAT(scanner.runningApplications(),
                UnorderedElementsAre(application("spotify", "com.spotify.client"),
                                     application("totem", "com.apple.QuickTimePlayerX")));
}

TEST(ProcRunningApplicationsTest, OnlyTheUsersOwnProcessesCount) {
    ProcTree proc;
    proc.add(800, {.command = "zoom"});
    EXPECT_THAT(scannerFor(proc.root).runningApplications(),
                ElementsAre(application("zoom", "us.zoom.xos")));
    // The tree belongs to this user; to a scanner for another user it is someone else's.
    ProcRunningApplications other(proc.root, DesktopEntryNames({}), ::getuid() + 1);
    // For a uid one above this user's, no process in the tree counts.
    EXPECT_THAT(other.runningApplications(), IsEmpty());
}

// A zombie is dropped even while its process is settling and its identity is already known.
TEST(ProcRunningApplicationsTest, AProcessThatDiesWhileSettlingIsNoLongerAnApplication) {
    ProcTree proc;
    proc.add(700, {.command = "vlc"});
    auto scanner = scannerFor(proc.root);
    ASSERT_THAT(scanner.runningApplications(), ElementsAre(application("vlc", "com.vlc")));

    // Same pid and start time as before, so this is the same process turned zombie, not a new one.
    proc.add(700, {.command = "vlc", .state = 'Z'});
    EXPECT_THAT(scanner.runningApplications(), IsEmpty());
    // A further scan does not bring it back from what was learned earlier.
    EXPECT_THAT(scanner.runningApplications(), IsEmpty());
}

// A root that does not exist gives an empty list on every scan but is logged only once.
TEST(ProcRunningApplicationsTest, AMissingRootGivesNoApplicationsAndOneLogLine) {
    // Created before the scanner so that it catches the warning.
    LogCapture log;
    ProcTree proc;
    auto scanner = scannerFor(proc.root / "missing");

    EXPECT_THAT(scanner.runningApplications(), IsEmpty());
    EXPECT_THAT(scanner.runningApplications(), IsEmpty());
    // Only the start of the line is fixed; the text after the path is not checked.
    EXPECT_THAT(log.lines(),
                ElementsAre(testing::StartsWith("⚠️ Cannot list running applications in " +
                                                (proc.root / "missing").string())));
}

// Display names come from .desktop files found through DesktopEntryNames, keyed here by the
// Flatpak id.
TEST(ProcRunningApplicationsTest, NamesComeFromDesktopEntries) {
    ProcTree proc;
    proc.add(600, {.command = "spotify",
                   .cgroup = "0::/app.slice/app-flatpak-com.spotify.Client-1.scope\n"});
    proc.add(601, {.command = "vlc"});
    // Sits beside the proc tree in the same temporary directory, so it is removed with it.
    const auto applicationsDir = fs::path(proc.temp.path().toStdString()) / "applications";
    // The file's base name is the identity com.spotify.Client, and its Name= value is the expected
    // name.
    test::writeFile(applicationsDir / "com.spotify.Client.desktop",
                    "[Desktop Entry]\nName=Spotify\nExec=flatpak run com.spotify.Client\n");
    ProcRunningApplications scanner(proc.root, DesktopEntryNames({applicationsDir}));

    std::map<std::string, std::optional<std::string>> names;
    for (const auto& app : scanner.runningApplications())
        names[app.identity] = scanner.localizedName(app);
    EXPECT_THAT(names["com.spotify.Client"], Optional(std::string("Spotify")));
    // vlc has no desktop entry in the directory, so it has no name.
    EXPECT_EQ(names["vlc"], std::nullopt);
}

} // namespace
} // namespace tavik
