// SPDX-License-Identifier: GPL-3.0-or-later
// A user with no passwd entry and no HOME (a service account, a container) has no place
// for per-user files. Nothing may then be written relative to the working directory: the
// application runs without storing and says so, the import tool refuses.
#include "support/NoHomeDirectory.h"

#include "PackImport.h"
#include "analytics/UsageEventJournal.h"
#include "platform/DesktopEntryNames.h"
#include "platform/PreferencesStore.h"
#include "services/LaunchAtLoginManager.h"
#include "services/SoundPackLoader.h"
#include "support/Files.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using testing::Optional;

bool allAbsolute(const std::vector<fs::path>& paths) {
    return std::ranges::all_of(paths, [](const fs::path& p) { return p.is_absolute(); });
}

TEST(NoHomeDirectoryTest, NothingIsWrittenToTheWorkingDirectory) {
    QTemporaryDir resources;
    test::writeFile(fs::path(resources.path().toStdString()) / "analytics.json",
                    R"({"enabled": true})");
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"preferences",
         [] {
             PreferencesStore store(PreferencesStore::defaultPath().value_or(fs::path()));
             store.setDouble("volume", 0.5);
             store.flush();
             EXPECT_THAT(store.number("volume"), Optional(0.5)); // kept for this run
         },
         "⚠️ No folder for the preferences: using defaults, and changes will not be saved "
         "this session"},
        {"usage events journal",
         [&] {
             const auto journal = UsageEventJournal::fromConfiguration(
                 resources.path().toStdString(), UsageEventJournal::defaultStateDirectory());
             if (journal) {
                 journal->logEvent("app_launch", {});
                 journal->flush();
             }
             EXPECT_EQ(journal, nullptr);
         },
         "⚠️ No folder for the usage events journal: events are not kept"},
        {"autostart entry",
         [] {
             LaunchAtLoginManager manager(
                 LaunchAtLoginManager::defaultEntryPath().value_or(fs::path()), "/usr/bin/tavik");
             EXPECT_EQ(manager.applyDirectPreference(true), LaunchAtLoginStatus::failed);
         },
         "⚠️ No folder for the autostart entry: starting at login cannot be changed"},
        {"user sound packs",
         [] { EXPECT_TRUE(allAbsolute(SoundPackLoader::userSoundPackFolders())); },
         "❌ Cannot find the home directory: HOME is not set and the user account names none; "
         "set HOME or XDG_DATA_HOME"},
        {"desktop entries",
         [] { EXPECT_TRUE(allAbsolute(DesktopEntryNames::defaultApplicationDirectories())); },
         "❌ Cannot find the home directory"},
        {"pack import", [] { EXPECT_EQ(importSoundPack("/nonexistent/good", {}), 1); },
         "there is no home directory to import into; set HOME or XDG_DATA_HOME to an absolute "
         "path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::NoHomeDirectory noHome;
        test::LogCapture log;
        c.run();
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(noHome.workingDirectoryEntries().isEmpty())
            << noHome.workingDirectoryEntries().join(", ").toStdString();
    }
}

} // namespace
} // namespace tavik
