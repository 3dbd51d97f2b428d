// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopEntryNames.h"

#include "support/Files.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::Optional;

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class DesktopEntryNamesTest : public testing::Test {
protected:
    fs::path dir(const std::string& name) const {
        return fs::path(temp.path().toStdString()) / name;
    }
    QTemporaryDir temp;
};

TEST_F(DesktopEntryNamesTest, FindsNamesByDesktopIdSnapNameAndProgram) {
    const auto user = dir("user");
    const auto system = dir("system");
    test::writeFile(user / "org.videolan.VLC.desktop", "[Desktop Entry]\nName=VLC (mine)\n");
    test::writeFile(system / "org.videolan.VLC.desktop",
                    "[Desktop Entry]\nName=VLC media player\n");
    test::writeFile(
        system / "spotify_spotify.desktop",
        "[Desktop Entry]\nName=Spotify\nExec=env BAMF_DESKTOP_FILE_HINT=x /snap/bin/spotify %U\n");
    test::writeFile(
        system / "org.gnome.Rhythmbox3.desktop",
        "# comment\n[Desktop Action new]\nName=New window\n\n[Desktop Entry]\n"
        "Name[de]=Rhythmbox-Musik\nName = Rhythmbox\nName=Duplicate\nExec=\"/usr/bin/rhythmbox\" "
        "%U\n");
    test::writeFile(system / "vlc.desktop",
                    "[Desktop Entry]\nName=VLC\nExec=/usr/bin/vlc --started-from-file %U\n");
    test::writeFile(system / "other.desktop", "[Desktop Entry]\nName=Other\nExec=/usr/bin/vlc\n");
    test::writeFile(system / "mpv.desktop", "[Desktop Entry]\nName=mpv\nHidden=true\n");
    test::writeFile(system / "totem.desktop", "[Desktop Entry]\nExec=totem\n");
    test::writeFile(system / "notes.txt", "[Desktop Entry]\nName=Not an entry\n");
    DesktopEntryNames names({user, dir("missing"), system});

    EXPECT_THAT(names.nameFor("org.videolan.VLC"), Optional(std::string("VLC (mine)")));
    EXPECT_THAT(names.nameFor("spotify"), Optional(std::string("Spotify")));
    EXPECT_THAT(names.nameFor("rhythmbox"), Optional(std::string("Rhythmbox")));
    // An entry named after the program wins over another entry that runs it.
    EXPECT_THAT(names.nameFor("vlc"), Optional(std::string("VLC")));
    EXPECT_EQ(names.nameFor("mpv"), std::nullopt);
    EXPECT_EQ(names.nameFor("totem"), std::nullopt);
    EXPECT_EQ(names.nameFor("notes"), std::nullopt);
    EXPECT_EQ(names.nameFor("Spotify"), std::nullopt);
}

TEST_F(DesktopEntryNamesTest, ReadsTheDirectoriesOnceOnFirstLookup) {
    const auto applications = dir("applications");
    test::writeFile(applications / "vlc.desktop", "[Desktop Entry]\nName=VLC\n");
    DesktopEntryNames names({applications});
    ASSERT_THAT(names.nameFor("vlc"), Optional(std::string("VLC")));

    fs::remove(applications / "vlc.desktop");
    test::writeFile(applications / "mpv.desktop", "[Desktop Entry]\nName=mpv\n");
    EXPECT_THAT(names.nameFor("vlc"), Optional(std::string("VLC")));
    EXPECT_EQ(names.nameFor("mpv"), std::nullopt);
}

TEST_F(DesktopEntryNamesTest, DefaultDirectoriesFollowTheXdgVariables) {
    {
        ScopedEnvironment home("HOME", "/home/u");
        ScopedEnvironment dataHome("XDG_DATA_HOME", "/data/home");
        ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/a:relative:/usr/share:/a");
        EXPECT_THAT(DesktopEntryNames::defaultApplicationDirectories(),
                    ElementsAre("/data/home/applications", "/a/applications",
                                "/usr/share/applications",
                                "/data/home/flatpak/exports/share/applications",
                                "/var/lib/flatpak/exports/share/applications",
                                "/var/lib/snapd/desktop/applications"));
    }
    ScopedEnvironment home("HOME", "/home/u");
    ScopedEnvironment dataHome("XDG_DATA_HOME", "not/absolute");
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", nullptr);
    EXPECT_THAT(DesktopEntryNames::defaultApplicationDirectories(),
                ElementsAre("/home/u/.local/share/applications", "/usr/local/share/applications",
                            "/usr/share/applications",
                            "/home/u/.local/share/flatpak/exports/share/applications",
                            "/var/lib/flatpak/exports/share/applications",
                            "/var/lib/snapd/desktop/applications"));
}

} // namespace
} // namespace tavik
