// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LinuxApplicationIdentities.h"

#include "platform/TextFields.h"

#include <unordered_map>

namespace tavik {
namespace {

// Applications without any Linux client keep an empty row, so that every watched
// identifier is accounted for here. QQ Music is watched under two spellings; its Linux
// identities sit on the first.
constexpr LinuxIdentityRow kTable[] = {
    // Meetings and chat.
    {"us.zoom.xos", "zoom zoom.real zoom-client us.zoom.Zoom"},
    {"com.microsoft.teams",
     "teams teams-insiders teams-for-linux com.github.IsmaelMartinez.teams_for_linux "
     "com.microsoft.Teams"},
    {"com.skype.skype", "skypeforlinux skype com.skype.Client"},
    {"com.cisco.webexmeetingsapp", "webex CiscoCollabHost"},
    {"com.tinyspeck.slackmacgap", "slack com.slack.Slack"},
    {"com.tencent.meeting", "wemeetapp com.tencent.wemeet"},
    {"com.tencent.VooVMeeting", ""},
    {"com.bytedance.lark", "feishu bytedance-feishu"},
    {"com.ss.lark", "lark bytedance-lark"},
    // Music.
    {"com.spotify.client", "spotify com.spotify.Client"},
    {"com.apple.Music",
     "rhythmbox org.gnome.Rhythmbox3 lollypop org.gnome.Lollypop elisa org.kde.elisa amarok "
     "clementine org.clementine_player.Clementine strawberry "
     "org.strawberrymusicplayer.strawberry gnome-music org.gnome.Music audacious "
     "org.atheme.audacious deadbeef quodlibet io.github.quodlibet.QuodLibet amberol "
     "io.bassi.Amberol"},
    {"com.tidal.desktop", "tidal-hifi com.mastermindzh.tidal-hifi"},
    {"com.soundcloud.SoundCloud", ""},
    {"com.tencent.QQMusic", "qqmusic"},
    {"com.tencent.qqmusic", ""},
    {"com.netease.cloudmusic", "netease-cloud-music"},
    {"com.netease.music", "netease-cloud-music-gtk4 com.gitee.gmg137.NeteaseCloudMusicGtk4"},
    // Podcasts.
    {"com.apple.podcasts",
     "gnome-podcasts org.gnome.Podcasts gpodder org.gpodder.gpodder kasts org.kde.kasts"},
    {"com.pocketcasts.pocketcasts", ""},
    {"com.castrohq.Castro", ""},
    {"com.overcast.Overcast", ""},
    // Video.
    {"com.netflix.Netflix", ""},
    {"com.apple.QuickTimePlayerX",
     "totem org.gnome.Totem mpv io.mpv.Mpv celluloid io.github.celluloid_player.Celluloid "
     "smplayer info.smplayer.SMPlayer haruna org.kde.haruna dragon parole"},
    {"com.vlc", "vlc org.videolan.VLC"},
};

std::unordered_map<std::string_view, std::string_view> buildIndex() {
    std::unordered_map<std::string_view, std::string_view> index;
    for (const auto& row : kTable) {
        for (const std::string_view identity : textFields(row.linuxIdentities, ' ')) {
            if (!identity.empty())
                index.emplace(identity, row.bundleIdentifier);
        }
    }
    return index;
}

} // namespace

std::span<const LinuxIdentityRow> linuxIdentityTable() {
    return kTable;
}

std::optional<std::string_view> bundleIdentifierForLinuxIdentity(std::string_view identity) {
    static const auto index = buildIndex();
    const auto found = index.find(identity);
    if (found == index.end())
        return std::nullopt;
    return found->second;
}

} // namespace tavik
