// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LinuxApplicationIdentities.h"

#include "platform/TextFields.h"
#include "services/BackgroundModeDetector.h"

#include <gmock/gmock.h>
#include <set>

namespace tavik {
namespace {

using testing::Optional;

TEST(LinuxApplicationIdentitiesTest, HasOneRowPerWatchedIdentifierInStoredOrder) {
    const auto table = linuxIdentityTable();
    ASSERT_EQ(table.size(), BackgroundModeDetector::kWatchlist.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i].bundleIdentifier, BackgroundModeDetector::kWatchlist[i]);
}

TEST(LinuxApplicationIdentitiesTest, EachLinuxIdentityStandsForOneApplication) {
    std::set<std::string_view> seen;
    for (const auto& row : linuxIdentityTable()) {
        for (const std::string_view identity : textFields(row.linuxIdentities, ' ')) {
            ASSERT_FALSE(identity.empty())
                << "doubled space in the row of " << row.bundleIdentifier;
            EXPECT_TRUE(seen.insert(identity).second) << identity << " is listed twice";
            EXPECT_THAT(bundleIdentifierForLinuxIdentity(identity), Optional(row.bundleIdentifier));
        }
    }
}

TEST(LinuxApplicationIdentitiesTest, MapsTheLinuxIdentitiesOfWatchedApplications) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"zoom", "us.zoom.xos"},
        {"us.zoom.Zoom", "us.zoom.xos"},
        {"teams-for-linux", "com.microsoft.teams"},
        {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams"},
        {"skypeforlinux", "com.skype.skype"},
        {"com.skype.Client", "com.skype.skype"},
        {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
        {"wemeetapp", "com.tencent.meeting"},
        {"bytedance-feishu", "com.bytedance.lark"},
        {"lark", "com.ss.lark"},
        {"spotify", "com.spotify.client"},
        {"com.spotify.Client", "com.spotify.client"},
        {"qqmusic", "com.tencent.QQMusic"},
        {"netease-cloud-music", "com.netease.cloudmusic"},
        {"rhythmbox", "com.apple.Music"},
        {"strawberry", "com.apple.Music"},
        {"gnome-podcasts", "com.apple.podcasts"},
        {"gpodder", "com.apple.podcasts"},
        {"totem", "com.apple.QuickTimePlayerX"},
        {"mpv", "com.apple.QuickTimePlayerX"},
        {"vlc", "com.vlc"},
        {"org.videolan.VLC", "com.vlc"},
        // Exact and case-sensitive; unrelated programs are not mapped.
        {"Spotify", std::nullopt},
        {"com.spotify.client", std::nullopt},
        {"VLC", std::nullopt},
        {"vl", std::nullopt},
        {"firefox", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [identity, bundleIdentifier] : cases)
        EXPECT_EQ(bundleIdentifierForLinuxIdentity(identity), bundleIdentifier) << identity;
}

} // namespace
} // namespace tavik
