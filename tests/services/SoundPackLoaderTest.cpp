// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/SoundPackLoader.h"

#include "models/DecodingError.h"
#include "models/KeyCodeTable.h"
#include "models/SoundPackError.h"
#include "platform/ResourceLocator.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using testing::ElementsAre;

class SoundPackLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        resources = fs::path(temp.path().toStdString()) / "share";
        packs = resources / "SoundPacks";
        fs::create_directories(packs);
        ResourceLocator::setOverride(resources);
    }
    void TearDown() override { ResourceLocator::clearOverride(); }

    void addPack(const std::string& folder, const std::string& config,
                 const std::vector<std::string>& files = {}) {
        test::writeFile(packs / folder / "config.json", config);
        for (const auto& file : files)
            test::writeFile(packs / folder / file, "audio");
    }
    static std::string singlePack(const std::string& name, const std::string& sound = "s.ogg") {
        return R"({"id": "same", "name": ")" + name +
               R"(", "key_define_type": "single", "sound": ")" + sound +
               R"(", "defines": {"30": [0, 90]}})";
    }

    std::vector<std::string> sortedIds() const {
        std::vector<std::string> ids;
        for (const auto& [id, pack] : loader.loadedSoundPacks)
            ids.push_back(id);
        return ids;
    }

    QTemporaryDir temp;
    fs::path resources;
    fs::path packs;
    SoundPackLoader loader;
    LogCapture log;
};

TEST_F(SoundPackLoaderTest, LoadsGoodPacksAndLogsBrokenOnes) {
    addPack("good-a", singlePack("Good A"), {"s.ogg"});
    addPack("good-b", singlePack("Good B"), {"s.ogg"}); // same "id" as good-a
    addPack("no-audio", singlePack("No Audio"));
    addPack("bad-json", "{");
    fs::create_directories(packs / "empty-folder");
    addPack(".hidden", singlePack("Hidden"), {"s.ogg"});
    test::writeFile(packs / "README.txt", "not a pack");

    loader.loadAllAvailableSoundPacks();

    EXPECT_EQ(loader.loadedSoundPacks.size(), 2u);
    EXPECT_EQ(loader.loadedSoundPacks.at("good-a").config.name, "Good A");
    EXPECT_EQ(loader.loadedSoundPacks.at("good-b").filesystemID, "good-b");
    EXPECT_TRUE(log.contains("✅ Loaded sound pack: Good A (good-a)"));
    EXPECT_TRUE(log.contains("❌ Failed to load sound pack no-audio: Audio file not found: " +
                             (packs / "no-audio" / "s.ogg").string()));
    EXPECT_TRUE(log.contains("❌ Failed to load sound pack empty-folder: Config file not found: " +
                             (packs / "empty-folder" / "config.json").string()));
    EXPECT_EQ(log.count("❌ Failed to load sound pack bad-json: "), 1);
    EXPECT_FALSE(log.contains("README"));
    EXPECT_FALSE(log.contains("hidden"));
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector(lines.end() - 4, lines.end()),
                ElementsAre("\n📊 Sound Pack Loading Summary:", "   ✅ Successfully loaded: 2",
                            "   ❌ Failed to load: 3", "   📦 Total available: 2"));
}

// A config.json that is there but cannot be reached is not reported as missing.
TEST_F(SoundPackLoaderTest, UnreadablePackFoldersSayWhyInsteadOfConfigFileNotFound) {
    struct Case {
        const char* folder;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"looped",
         [](const fs::path& dir) { fs::create_symlink("config.json", dir / "config.json"); },
         "Too many levels of symbolic links"},
    };
    // Permissions do not hold back root.
    if (::geteuid() != 0)
        cases.push_back(
            {"locked", [](const fs::path& dir) { ::chmod(dir.c_str(), 0); }, "Permission denied"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path dir = packs / c.folder;
        fs::create_directories(dir);
        c.make(dir);
        EXPECT_THROW(loader.loadSoundPack(c.folder), std::runtime_error);
        loader.loadAllAvailableSoundPacks();
        EXPECT_TRUE(log.contains("❌ Failed to load sound pack " + std::string(c.folder) +
                                 ": The file \"" + (dir / "config.json").string() +
                                 "\" couldn't be read: " + c.reason));
        EXPECT_FALSE(log.contains("Config file not found"));
        ::chmod(dir.c_str(), 0755);
    }
}

TEST_F(SoundPackLoaderTest, MissingResourcesOrPacksFolderLeaveTheCatalogueAlone) {
    fs::remove_all(packs);
    EXPECT_NO_THROW(loader.loadAllAvailableSoundPacks());
    EXPECT_TRUE(log.contains("⚠️ SoundPacks directory not found at: " + packs.string()));

    ResourceLocator::setOverride({});
    EXPECT_NO_THROW(loader.loadAllAvailableSoundPacks());
    EXPECT_TRUE(log.contains("⚠️ Cannot find resource URL"));
    EXPECT_TRUE(loader.loadedSoundPacks.empty());
    EXPECT_FALSE(loader.getSoundPackDirectory("anything"));
}

TEST_F(SoundPackLoaderTest, UnlistablePacksFolderIsTheOneErrorPassedOn) {
    fs::remove_all(packs);
    test::writeFile(packs, "a file where the folder should be");
    EXPECT_THROW(loader.loadAllAvailableSoundPacks(), fs::filesystem_error);
    EXPECT_TRUE(log.contains("❌ Error scanning SoundPacks directory: "));
}

TEST_F(SoundPackLoaderTest, SingleFilePackErrors) {
    addPack("nosound", R"({"id": "x", "name": "X", "key_define_type": "single", "defines": {}})");
    try {
        loader.loadSoundPack("nosound");
        FAIL() << "loaded";
    } catch (const SoundPackError& error) {
        EXPECT_EQ(error.kind(), SoundPackError::Kind::audioFileNotFound);
        EXPECT_EQ(error.text(), "No audio file specified in config");
    }
    EXPECT_THROW(loader.loadSoundPack("absent"), SoundPackError);
    addPack("undecodable",
            R"({"id": "x", "name": "X", "key_define_type": "single", "defines": {"30": [1]}})");
    EXPECT_THROW(loader.loadSoundPack("undecodable"), DecodingError);
}

// A pack document that is no regular file of sane size is refused at once: without
// blocking on a FIFO or reading a device without end.
TEST_F(SoundPackLoaderTest, HostilePackDocumentsAreRefusedWithoutBlocking) {
    const struct {
        const char* folder;
        std::function<void(const fs::path&)> make;
        const char* reason;
    } cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"huge",
         [](const fs::path& p) { test::writeFile(p, std::string(4 * 1024 * 1024 + 1, ' ')); },
         "larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path config = packs / c.folder / "config.json";
        fs::create_directories(config.parent_path());
        c.make(config);
        try {
            loader.loadSoundPack(c.folder);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(),
                      "The file \"" + config.string() + "\" couldn't be read: " + c.reason);
        }
    }
}

TEST_F(SoundPackLoaderTest, OutsideTextCannotForgeLogLines) {
    addPack("line\n✅ Tavik initialized successfully!", "{");
    loader.loadAllAvailableSoundPacks();
    EXPECT_THAT(log.lines(), testing::Contains(testing::StartsWith(
                                 "❌ Failed to load sound pack line\\n✅ Tavik initialized")));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("\n✅ Tavik"), std::string::npos) << line;
}

TEST_F(SoundPackLoaderTest, PerFilePackMapsExistingFilesAndLogsMissingOnes) {
    addPack("multi", R"({"id": "m", "name": "M", "key_define_type": "Single",
        "defines": {"30": "a.ogg", "31": "a.ogg", "32": "b.ogg", "33": [0, 90], "34": null}})",
            {"a.ogg"});
    const SoundPack pack = loader.loadSoundPack("multi");
    EXPECT_FALSE(pack.audioFileURL);
    ASSERT_EQ(pack.audioFilesMap.size(), 1u);
    EXPECT_EQ(pack.audioFilesMap.at("a.ogg"), packs / "multi" / "a.ogg");
    EXPECT_EQ(log.count("⚠️ Audio file not found: b.ogg in multi"), 1);
    EXPECT_EQ(log.count("Audio file not found"), 1);
}

// Only keys that a keyboard sends are ever played: a document full of other key codes
// costs neither memory nor a line per definition, only one line per pack.
TEST_F(SoundPackLoaderTest, DefinitionsOfKeyCodesNoKeyboardSendsAreIgnoredWithOneLine) {
    std::string defines = R"("30": "a.ogg", "3675": "a.ogg")";
    for (int i = 0; i < 5000; ++i)
        defines +=
            ", \"" + std::to_string(100000 + i) + "\": \"missing" + std::to_string(i) + ".ogg\"";
    // A release member counts as its key: kept for a keyboard key, ignored for another.
    defines +=
        R"(, "30-up": "a.ogg", "99999-up": "a.ogg", "A": null, "": "b.ogg", "-1": {"not": 1})";
    addPack("big",
            R"({"id": "b", "name": "Big", "key_define_type": "multi", "defines": {)" + defines +
                "}}",
            {"a.ogg"});
    loader.loadAllAvailableSoundPacks();
    ASSERT_TRUE(loader.loadedSoundPacks.contains("big"));
    const SoundPack& pack = loader.loadedSoundPacks.at("big");
    std::vector<std::string> keys;
    for (const auto& [key, definition] : pack.config.definitions)
        keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("30", "30-up", "3675"));
    EXPECT_EQ(pack.audioFilesMap.size(), 1u);
    EXPECT_EQ(
        log.count("⚠️ Ignored 5004 definitions of key codes that no keyboard sends in big"), 1);
    EXPECT_EQ(log.count("Audio file not found"), 0);
    EXPECT_EQ(log.count("Ignored"), 1);
}

// Each missing file of a pack is named up to a bound; one line sums up the rest.
TEST_F(SoundPackLoaderTest, MissingAudioFilesAreSummedUpPerPack) {
    const struct {
        std::size_t missing;
        int namedLines;
        const char* summary;
    } cases[] = {
        {SoundPackLoader::kMaxMissingFileLines, 5, nullptr},
        {SoundPackLoader::kMaxMissingFileLines + 1, 5, "⚠️ 1 more audio files not found in p"},
        {60, 5, "⚠️ 55 more audio files not found in p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        std::string defines;
        for (std::size_t i = 0; i < c.missing; ++i)
            defines += std::string(i ? ", " : "") + "\"" +
                       std::string(KeyCodeTable::entries()[i].identifier) + "\": \"m" +
                       std::to_string(i) + ".ogg\"";
        addPack("p", R"({"id": "p", "name": "P", "key_define_type": "multi", "defines": {)" +
                         defines + "}}");
        log.clear();
        SoundPackLoader fresh;
        fresh.loadAllAvailableSoundPacks();
        EXPECT_EQ(log.count("⚠️ Audio file not found: "), c.namedLines);
        EXPECT_EQ(log.count("more audio files not found"), c.summary ? 1 : 0);
        if (c.summary) {
            EXPECT_TRUE(log.contains(c.summary));
        }
        fs::remove_all(packs / "p");
    }
}

// The scan for a reload fills a catalogue of its own and leaves every loader alone.
TEST_F(SoundPackLoaderTest, ScanningFillsANewCatalogueOnly) {
    addPack("p", singlePack("First"), {"s.ogg"});
    const auto catalogue = SoundPackLoader::scanSoundPacks();
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->at("p").config.name, "First");
    EXPECT_TRUE(loader.loadedSoundPacks.empty());
    EXPECT_TRUE(log.contains("✅ Loaded sound pack: First (p)"));
}

// The stamp of a pack's files changes when one of them is replaced, even by one of the
// same size, and stays while nothing changes.
TEST_F(SoundPackLoaderTest, FilesStampTellsReplacedFiles) {
    addPack("p", singlePack("First"), {"s.ogg"});
    const SoundPack pack = loader.loadSoundPack("p");
    const std::string before = SoundPackLoader::filesStamp(pack);
    EXPECT_EQ(SoundPackLoader::filesStamp(pack), before);
    test::writeFile(packs / "p" / "new.ogg", "AUDIO");
    fs::rename(packs / "p" / "new.ogg", packs / "p" / "s.ogg");
    EXPECT_NE(SoundPackLoader::filesStamp(pack), before);
}

TEST_F(SoundPackLoaderTest, AnswersFromTheCatalogueOnceLoaded) {
    addPack("p", singlePack("First"), {"s.ogg"});
    EXPECT_EQ(loader.loadSoundPack("p").config.name, "First");
    addPack("p", singlePack("Changed on disk"), {"s.ogg"});
    EXPECT_EQ(loader.loadSoundPack("p").config.name, "First");
}

TEST_F(SoundPackLoaderTest, PathLikeIdentifiersResolveToTheirLastComponent) {
    addPack("CherryMX-blue-pbt", singlePack("Blue"), {"s.ogg"});
    const SoundPack pack = loader.loadSoundPack("SoundPacks/CherryMX-blue-pbt");
    EXPECT_EQ(pack.filesystemID, "SoundPacks/CherryMX-blue-pbt");
    EXPECT_EQ(pack.directoryPath, packs / "CherryMX-blue-pbt");
    EXPECT_TRUE(loader.loadedSoundPacks.contains("SoundPacks/CherryMX-blue-pbt"));
}

// Neither an identifier nor a file name in a document may reach outside the packs folder.
TEST_F(SoundPackLoaderTest, NothingOutsideThePacksFolderIsNamed) {
    test::writeFile(resources / "config.json", singlePack("Outside"));
    test::writeFile(resources / "s.ogg", "audio");
    for (const char* id : {"..", "x/..", ".", "", "SoundPacks/"})
        EXPECT_FALSE(loader.getSoundPackDirectory(id)) << id;

    addPack("escape-single", singlePack("Escape", "../../s.ogg"));
    EXPECT_THROW(loader.loadSoundPack("escape-single"), SoundPackError);
    addPack("escape-absolute", singlePack("Escape", (resources / "s.ogg").string()));
    EXPECT_THROW(loader.loadSoundPack("escape-absolute"), SoundPackError);

    addPack("escape-multi", R"({"id": "m", "name": "M", "key_define_type": "multi",
        "defines": {"30": "../../s.ogg", "31": "sub/ok.ogg"}})",
            {"sub/ok.ogg"});
    const SoundPack pack = loader.loadSoundPack("escape-multi");
    EXPECT_EQ(pack.audioFilesMap.size(), 1u);
    EXPECT_TRUE(pack.audioFilesMap.contains("sub/ok.ogg"));
    EXPECT_TRUE(log.contains("⚠️ Audio file not found: ../../s.ogg in escape-multi"));
}

// The built-in folder first, then $XDG_DATA_HOME, then each $XDG_DATA_DIRS entry; a name
// already taken by an earlier folder is skipped, and the built-in folder, which an
// installed program finds under a data directory too, is read once.
TEST_F(SoundPackLoaderTest, UserFoldersFollowTheBuiltInOneAndTakenNamesAreSkipped) {
    const fs::path system = fs::path(temp.path().toStdString()) / "usr" / "share";
    const fs::path builtIn = system / "tavik" / "SoundPacks";
    const fs::path home = fs::path(temp.path().toStdString()) / "home";
    const fs::path extra = fs::path(temp.path().toStdString()) / "extra";
    ResourceLocator::setOverride(system / "tavik");
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME", QByteArray::fromStdString(home));
    const test::ScopedEnvironment dataDirs(
        "XDG_DATA_DIRS",
        QByteArray::fromStdString(extra.string() + ":relative:" + system.string()));
    const auto write = [](const fs::path& folder, const std::string& name) {
        test::writeFile(folder / name / "config.json", singlePack(name + " in " + folder.string()));
        test::writeFile(folder / name / "s.ogg", "audio");
    };
    write(builtIn, "shared");
    write(home / "tavik/SoundPacks", "shared");
    write(home / "tavik/SoundPacks", "mine");
    write(extra / "tavik/SoundPacks", "mine");
    write(extra / "tavik/SoundPacks", "site");

    EXPECT_THAT(SoundPackLoader::userSoundPackFolders(),
                ElementsAre(home / "tavik/SoundPacks", extra / "tavik/SoundPacks"));
    loader.loadAllAvailableSoundPacks();

    const auto& catalogue = loader.loadedSoundPacks;
    ASSERT_EQ(catalogue.size(), 3u);
    EXPECT_EQ(catalogue.at("shared").directoryPath, builtIn / "shared");
    EXPECT_EQ(catalogue.at("mine").directoryPath, home / "tavik/SoundPacks/mine");
    EXPECT_EQ(catalogue.at("site").directoryPath, extra / "tavik/SoundPacks/site");
    EXPECT_EQ(catalogue.at("site").category(), "Others");
    EXPECT_TRUE(log.contains("⚠️ Skipped sound pack shared in " +
                             (home / "tavik/SoundPacks").string() + ": the name is already taken"));
    EXPECT_TRUE(log.contains("⚠️ Skipped sound pack mine in " +
                             (extra / "tavik/SoundPacks").string() +
                             ": the name is already taken"));
    EXPECT_EQ(log.count("⚠️ Skipped sound pack "), 2);
    EXPECT_EQ(loader.getSoundPackDirectory("site"), extra / "tavik/SoundPacks/site");
    EXPECT_EQ(loader.getSoundPackDirectory("mine"), home / "tavik/SoundPacks/mine");

    // Read anew: a pack removed from its folder leaves the catalogue.
    fs::remove_all(home / "tavik/SoundPacks/mine");
    loader.loadAllAvailableSoundPacks();
    EXPECT_EQ(catalogue.at("mine").directoryPath, extra / "tavik/SoundPacks/mine");
    fs::remove_all(extra);
    loader.loadAllAvailableSoundPacks();
    EXPECT_THAT(sortedIds(), ElementsAre("shared"));
}

TEST_F(SoundPackLoaderTest, UnreadableUserFolderIsLoggedAndTheRestLoads) {
    const fs::path home = fs::path(temp.path().toStdString()) / "home";
    const test::ScopedEnvironment dataHome("XDG_DATA_HOME", QByteArray::fromStdString(home));
    test::writeFile(home / "tavik" / "SoundPacks", "a file where the folder should be");
    addPack("built-in", singlePack("Built-in"), {"s.ogg"});

    EXPECT_NO_THROW(loader.loadAllAvailableSoundPacks());
    EXPECT_THAT(sortedIds(), ElementsAre("built-in"));
    EXPECT_EQ(log.count("⚠️ Cannot read sound packs in " +
                        (home / "tavik" / "SoundPacks").string() + ": "),
              1);
}

TEST(SoundPackTest, BuiltInLabelsAndFallbacks) {
    SoundPack pack;
    pack.config.name = "Document Name";
    struct Case {
        const char* id;
        const char* shortName;
        const char* category;
    };
    for (const Case& c : {Case{"NovelKeys-cream", "Cream", "NovelKeys"},
                          Case{"Gateron Reds - Revolt", "Red", "Gateron"},
                          Case{"Gateron Black Ink - Revolt", "Blacks", "Gateron"},
                          Case{"Apex-Pro-TKL", "Apex Pro", "Others"},
                          Case{"Buckling-spring", "Buckling Spring", "Others"},
                          Case{"Electro-capacitive", "Electro-Capacitive", "Others"},
                          Case{"Alps-clicky", "Alps Clicky", "Others"},
                          Case{"novelkeys-cream", "Document Name", "Others"},
                          Case{"my-pack", "Document Name", "Others"}}) {
        pack.filesystemID = c.id;
        EXPECT_EQ(pack.shortDisplayName(), c.shortName) << c.id;
        EXPECT_EQ(pack.category(), c.category) << c.id;
    }
}

} // namespace
} // namespace tavik
