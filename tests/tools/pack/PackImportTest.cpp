// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackImport.h"

#include "PackCheck.h"
#include "platform/AudioFile.h"
#include "platform/Log.h"
#include "platform/StagingFolder.h"
#include "services/SoundPackLoader.h"
#include "support/AudioFixtures.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <zip.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LogCapture;

const test::Signal kClick = test::keyClick(48000, 1, 4800, 10, 0.5f);

// A plain member, or a link to the path in `contents`.
struct ZipMember {
    std::string name;
    std::string contents;
    bool isLink = false;
};

void writeZip(const fs::path& path, const std::vector<ZipMember>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& member : members) {
        zip_source_t* source =
            zip_source_buffer(archive, member.contents.data(), member.contents.size(), 0);
        const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, 0);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        if (member.isLink)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                             (S_IFLNK | 0777u) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Makes both headers of the archive's only member claim `size` unpacked bytes.
void understateSize(const fs::path& path, std::uint32_t size) {
    std::string bytes = test::readFile(path);
    const auto patch = [&](const std::string& signature, std::size_t offset) {
        const auto at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        for (int i = 0; i < 4; ++i)
            bytes[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    patch(std::string("PK\x03\x04", 4), 22);
    patch(std::string("PK\x01\x02", 4), 24);
    std::ofstream(path, std::ios::binary) << bytes;
}

class PackImportTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    fs::path root() const { return fs::path(temp.path().toStdString()); }
    fs::path packs() const { return root() / "data" / "tavik" / "SoundPacks"; }

    // A community pack folder: its document and a click in each named audio file.
    fs::path writeCommunityPack(const std::string& folder, const json& document,
                                const std::vector<std::string>& audioFiles,
                                test::FileType type = test::FileType::wavFloat) {
        const fs::path dir = root() / "downloads" / folder;
        for (const auto& name : audioFiles)
            test::writeAudioFile(dir / name, kClick, type);
        test::writeFile(dir / "config.json", document.dump());
        return dir;
    }

    json importedDocument(const std::string& folder) const {
        return json::parse(test::readFile(packs() / folder / "config.json"));
    }

    // Only the imported packs are left: no working folders, no half-built packs.
    std::vector<std::string> packFolderEntries() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(packs(), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir temp;
    test::ScopedEnvironment dataHome{"XDG_DATA_HOME",
                                     QByteArray::fromStdString((root() / "data").string())};
};

TEST_F(PackImportTest, CommunityPacksImportToStrictPacksThatLoadAndPrepare) {
    struct Case {
        const char* folder;
        const char* document;
        std::vector<std::string> files;
        const char* expectedDefines; // none: checked by `expectedKeys` only
        std::size_t expectedKeys;
        std::vector<const char*> expectedLines;
    };
    const std::vector<Case> cases = {
        {"nulls-and-release",
         R"({"id": "n", "name": "Nulls", "key_define_type": "multi",
             "defines": {"30": "a.wav", "31": null, "30-up": "up.wav", "32": "b.wav"}})",
         {"a.wav", "b.wav", "up.wav"},
         R"({"30": "a.wav", "30-up": "up.wav", "32": "b.wav"})",
         3,
         {"   Kept: 3 key definitions, 3 audio files", "   Release sounds (\"-up\"): 1",
          "   Dropped: 1 null definitions, 0 unusable definitions",
          "   Release sounds defined: 1, with a usable sound: 1"}},
        {"No Id Pack",
         R"({"key_define_type": "multi", "defines": {"30": "a.wav"}})",
         {"a.wav"},
         R"({"30": "a.wav"})",
         1,
         {"   Taken from the folder name: id, name", "✅ Imported sound pack: No Id Pack"}},
        {"extras",
         R"({"id": "e", "name": "Extras", "version": 2, "includes_numpad": false, "author": 7,
             "gadget": {"x": 1}, "key_define_type": "multi",
             "defines": {"30": "a.wav", "31": 5, "32": "gone.wav"}})",
         {"a.wav"},
         R"({"30": "a.wav"})",
         1,
         {"   Dropped members: author, gadget, includes_numpad, version",
          "   Dropped: 0 null definitions, 1 unusable definitions",
          "   ⚠️ Not in the pack, keys dropped: gone.wav"}},
        {"single",
         R"({"id": "s", "name": "Single", "key_define_type": "single", "sound": "sound.wav",
             "defines": {"30": [0, 80], "31": null, "31-up": [50, 20], "32": [0, 80, 9]}})",
         {"sound.wav"},
         R"({"30": [0, 80], "31-up": [50, 20], "32": [0, 80]})",
         3,
         {"   Layout: single file", "   Dropped: 1 null definitions, 0 unusable definitions",
          "   Keys defined: 2, with a usable sound: 2",
          "   Release sounds defined: 1, with a usable sound: 1"}},
        {"pattern",
         R"({"id": "p", "name": "Pattern", "key_define_type": "multi", "includes_numpad": true,
             "sound": "press/GENERIC_R{0-4}.mp3",
             "defines": {"57": "press/SPACE.mp3", "30": null}})",
         {"press/GENERIC_R0.mp3", "press/GENERIC_R1.mp3", "press/GENERIC_R2.mp3",
          "press/GENERIC_R3.mp3", "press/GENERIC_R4.mp3", "press/SPACE.mp3"},
         nullptr,
         100,
         {"   Pattern press/GENERIC_R{0-4}.mp3: 99 keys without an entry share 5 files",
          "   Dropped members: includes_numpad"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto type =
            std::string(c.folder) == "pattern" ? test::FileType::mp3 : test::FileType::wavFloat;
        const fs::path source =
            writeCommunityPack(c.folder, json::parse(c.document), c.files, type);
        LogCapture log;
        ASSERT_EQ(importSoundPack(source, {}), 0);
        for (const char* line : c.expectedLines)
            EXPECT_TRUE(log.contains(line)) << line;
        EXPECT_TRUE(log.contains("✅ Prepared " + std::to_string(c.expectedKeys) + " key sounds"));

        const json imported = importedDocument(c.folder);
        if (c.expectedDefines) {
            EXPECT_EQ(imported["defines"], json::parse(c.expectedDefines));
        }
        EXPECT_EQ(imported["defines"].size(), c.expectedKeys);
        EXPECT_EQ(checkSoundPack(packs() / c.folder), 0);
    }
    EXPECT_THAT(
        packFolderEntries(),
        testing::ElementsAre("No Id Pack", "extras", "nulls-and-release", "pattern", "single"));
    // The pattern's choice is fixed by the key code: key 32 (D) takes file 32 mod 5.
    const json pattern = importedDocument("pattern");
    EXPECT_EQ(pattern["defines"]["32"], "press/GENERIC_R2.mp3");
    EXPECT_EQ(pattern["defines"]["30"], "press/GENERIC_R0.mp3");
    EXPECT_EQ(pattern["defines"]["57"], "press/SPACE.mp3");
    EXPECT_FALSE(pattern.contains("sound"));
}

TEST_F(PackImportTest, ZipOfAPackFolderImportsUnderTheArchiveName) {
    const fs::path folder =
        writeCommunityPack("inner", json::parse(R"({"name": "Zipped", "key_define_type": "multi",
                                 "defines": {"30": "a.flac"}})"),
                           {});
    test::writeAudioFile(folder / "a.flac", kClick, test::FileType::flac16);
    writeZip(root() / "My Pack.zip", {{"inner/config.json", test::readFile(folder / "config.json")},
                                      {"inner/a.flac", test::readFile(folder / "a.flac")},
                                      {"__MACOSX/inner/._a.flac", "resource fork"}});
    LogCapture log;
    ASSERT_EQ(importSoundPack(root() / "My Pack.zip", {}), 0);
    EXPECT_EQ(importedDocument("My Pack")["id"], "My Pack");
    EXPECT_EQ(checkSoundPack(packs() / "My Pack"), 0);
    EXPECT_THAT(packFolderEntries(), testing::ElementsAre("My Pack"));

    // --name chooses the folder instead.
    PackImportOptions named;
    named.folderName = "Chosen";
    ASSERT_EQ(importSoundPack(root() / "My Pack.zip", named), 0);
    EXPECT_THAT(packFolderEntries(), testing::ElementsAre("Chosen", "My Pack"));
}

TEST_F(PackImportTest, HostileOrBrokenSourcesLeaveNothingBehind) {
    const std::string config = R"({"key_define_type": "multi", "defines": {"30": "a.wav"}})";
    const fs::path wav = root() / "click.wav";
    test::writeAudioFile(wav, kClick);
    const std::string audio = test::readFile(wav);
    const std::string zeros(2u << 20, '\0');

    struct Case {
        const char* name;
        std::function<fs::path()> make;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"dot-dot member",
         [&] {
             writeZip(root() / "dots.zip", {{"config.json", config}, {"../a.wav", audio}});
             return root() / "dots.zip";
         },
         "would land outside the pack folder"},
        {"absolute member",
         [&] {
             writeZip(root() / "abs.zip", {{"config.json", config}, {"/tmp/a.wav", audio}});
             return root() / "abs.zip";
         },
         "would land outside the pack folder"},
        {"link member",
         [&] {
             writeZip(root() / "link.zip",
                      {{"config.json", config}, {"a.wav", "/etc/passwd", true}});
             return root() / "link.zip";
         },
         "is a link or a special file"},
        {"too many members",
         [&] {
             std::vector<ZipMember> members = {{"config.json", config}, {"a.wav", audio}};
             for (int i = 0; i < 8; ++i)
                 members.push_back({"junk" + std::to_string(i), "x"});
             writeZip(root() / "many.zip", members);
             return root() / "many.zip";
         },
         "holds more than 8 members"},
        {"bomb",
         [&] {
             writeZip(root() / "bomb.zip", {{"config.json", config}, {"a.wav", audio + zeros}});
             return root() / "bomb.zip";
         },
         "unpacks to more than 1048576 bytes"},
        {"understated bomb",
         [&] {
             writeZip(root() / "liar.zip", {{"a.wav", audio + zeros}});
             understateSize(root() / "liar.zip", 1000);
             return root() / "liar.zip";
         },
         "unpacks to more than 1048576 bytes"},
        {"not a zip",
         [&] {
             test::writeFile(root() / "text.zip", "hello");
             return root() / "text.zip";
         },
         "cannot open the archive text.zip"},
        {"unreadable audio",
         [&] {
             test::writeFile(root() / "m4a" / "config.json",
                             R"({"key_define_type": "multi", "defines": {"30": "a.m4a"}})");
             test::writeFile(root() / "m4a" / "a.m4a", "ftypM4A, not a type libsndfile reads");
             return root() / "m4a";
         },
         "a.m4a is not in an audio format this system reads"},
        {"too many channels",
         [&] {
             test::writeFile(root() / "wide" / "config.json", config);
             test::writeAudioFile(root() / "wide" / "a.wav",
                                  test::keyClick(48000, 9, 480, 0, 0.5f));
             return root() / "wide";
         },
         "a.wav has 9 channels"},
        {"link leading out",
         [&] {
             test::writeFile(root() / "linked" / "config.json", config);
             fs::create_symlink(wav, root() / "linked" / "a.wav");
             return root() / "linked";
         },
         "⚠️ Not in the pack, keys dropped: a.wav"},
        {"sound outside the pack",
         [&] {
             test::writeFile(root() / "escape" / "config.json",
                             R"({"key_define_type": "single", "sound": "../click.wav",
                                 "defines": {"30": [0, 50]}})");
             return root() / "escape";
         },
         "the single audio file named by \"sound\" is not in the pack"},
        {"special file",
         [&] {
             test::writeFile(root() / "fifo" / "config.json", config);
             EXPECT_EQ(mkfifo((root() / "fifo" / "a.wav").c_str(), 0600), 0);
             return root() / "fifo";
         },
         "⚠️ Not in the pack, keys dropped: a.wav"},
        {"deep document",
         [&] {
             test::writeFile(root() / "deep" / "config.json",
                             std::string(100, '[') + std::string(100, ']'));
             return root() / "deep";
         },
         "nests deeper than 32 levels"},
        {"pattern at the top of the counter",
         [&] {
             test::writeFile(root() / "counter" / "config.json",
                             R"({"sound": "K{4294967295-4294967295}.wav", "defines": {}})");
             return root() / "counter";
         },
         "has no usable range of at most 1000 numbers"},
        {"member name too long",
         [&] {
             writeZip(root() / "long.zip",
                      {{"config.json", config}, {std::string(300, 'a') + ".wav", audio}});
             return root() / "long.zip";
         },
         "has a name longer than 255 bytes"},
        {"one name twice once composed",
         [&] {
             writeZip(root() / "twice.zip",
                      {{"config.json", config}, {"\u00e9.wav", audio}, {"e\u0301.wav", audio}});
             return root() / "twice.zip";
         },
         "the archive holds that name twice"},
        {"empty files deep in folders",
         [&] {
             std::vector<ZipMember> members;
             for (const char* top : {"a", "b", "c", "d"})
                 members.push_back({std::string(top) + "/1/2/3/4/5/6/7/8/9/10/11/12/13/14/e", ""});
             writeZip(root() / "folders.zip", members);
             return root() / "folders.zip";
         },
         "unpacks to more than 8 files and folders"},
    };
    PackImportOptions options;
    options.bounds.maxArchiveMembers = 8;
    options.bounds.maxFileBytes = 1u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = c.make();
        LogCapture log;
        EXPECT_EQ(importSoundPack(source, options), 1);
        EXPECT_EQ(log.count("❌ Failed to import sound pack from "), 1);
        EXPECT_TRUE(log.contains(c.expected)) << log.lines().back();
        EXPECT_TRUE(log.lines().back().starts_with("❌ Failed to import sound pack from "));
        EXPECT_THAT(packFolderEntries(), testing::IsEmpty());
    }
}

// An empty folder still takes a block of disk, and folders count as entries.
TEST_F(PackImportTest, FoldersCountAgainstTheArchiveBounds) {
    const std::string config = R"({"key_define_type": "multi", "defines": {"30": "a.wav"}})";
    const fs::path wav = root() / "click.wav";
    test::writeAudioFile(wav, kClick);
    const std::string audio = test::readFile(wav);
    const auto deep = [](const std::string& top, int folders) {
        std::string name = top;
        for (int i = 1; i < folders; ++i)
            name += "/" + std::to_string(i);
        return name + "/empty";
    };
    struct Case {
        const char* name;
        std::vector<ZipMember> members;
        ImportBounds bounds;
        const char* expected; // none: imports
    };
    ImportBounds fewEntries;
    fewEntries.maxArchiveMembers = 20;
    ImportBounds littleDisk;
    littleDisk.maxTotalBytes = 64 * 1024 + audio.size() + config.size();
    const std::vector<Case> cases = {
        {"twenty entries",
         {{"config.json", config}, {"a.wav", audio}, {deep("x", 8), ""}, {deep("y", 8), ""}},
         fewEntries,
         nullptr},
        {"twenty-one entries",
         {{"config.json", config}, {"a.wav", audio}, {deep("x", 8), ""}, {deep("y", 9), ""}},
         fewEntries,
         "unpacks to more than 20 files and folders"},
        {"sixteen empty folders",
         {{"config.json", config}, {"a.wav", audio}, {deep("x", 15), ""}, {deep("y", 1), ""}},
         littleDisk,
         nullptr},
        {"seventeen empty folders",
         {{"config.json", config}, {"a.wav", audio}, {deep("x", 15), ""}, {deep("y", 2), ""}},
         littleDisk,
         "unpacks to more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeZip(root() / "pack.zip", c.members);
        PackImportOptions options;
        options.bounds = c.bounds;
        options.replaceExisting = true;
        LogCapture log;
        EXPECT_EQ(importSoundPack(root() / "pack.zip", options), c.expected ? 1 : 0);
        if (c.expected) {
            EXPECT_TRUE(log.contains(c.expected)) << log.lines().back();
            EXPECT_THAT(packFolderEntries(), testing::IsEmpty());
        }
        fs::remove_all(packs() / "pack");
    }
}

// Archives made on macOS spell "é" as "e" and a combining accent; documents often do not.
TEST_F(PackImportTest, NamesMatchWhateverUnicodeFormTheyAreWrittenIn) {
    const std::string composed = "\u00e9.wav";
    const std::string decomposed = "e\u0301.wav";
    const fs::path wav = root() / "click.wav";
    test::writeAudioFile(wav, kClick);
    const std::string audio = test::readFile(wav);
    const auto document = [](const std::string& name) {
        return json{{"key_define_type", "multi"}, {"defines", {{"30", name}}}}.dump();
    };
    struct Case {
        const char* name;
        std::string member;
        std::string inDocument;
    };
    const std::vector<Case> cases = {
        {"decomposed member", decomposed, composed},
        {"decomposed document", composed, decomposed},
        {"both decomposed", decomposed, decomposed},
        {"both composed", composed, composed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeZip(root() / "accent.zip",
                 {{"config.json", document(c.inDocument)}, {c.member, audio}});
        PackImportOptions options;
        options.replaceExisting = true;
        LogCapture log;
        ASSERT_EQ(importSoundPack(root() / "accent.zip", options), 0) << log.lines().back();
        EXPECT_EQ(importedDocument("accent")["defines"]["30"], composed);
        EXPECT_EQ(checkSoundPack(packs() / "accent"), 0);
    }
    // A folder spelled the same way on disk and in its document stays as it is.
    const fs::path folder =
        writeCommunityPack("decomposed", json::parse(document(decomposed)), {decomposed});
    ASSERT_EQ(importSoundPack(folder, {}), 0);
    EXPECT_EQ(importedDocument("decomposed")["defines"]["30"], decomposed);
}

// The signal is raised from the log line that marks a step; the import stops at the
// next one, removes what it built and reports the signal in its exit status.
TEST_F(PackImportTest, SignalsDuringTheImportLeaveNothingBehind) {
    const json document = {{"key_define_type", "multi"}, {"defines", {{"30", "a.wav"}}}};
    const fs::path folder = writeCommunityPack("pack", document, {"a.wav"});
    writeZip(root() / "pack.zip",
             {{"config.json", document.dump()}, {"a.wav", test::readFile(folder / "a.wav")}});
    struct Case {
        int signal;
        fs::path source;
        const char* atLine;
    };
    const std::vector<Case> cases = {
        {SIGINT, root() / "pack.zip", "🔄 Importing sound pack from"}, // while unpacking
        {SIGTERM, folder, "📋 Import report:"},                        // before copying
        {SIGHUP, folder, "✅ Loaded sound pack:"},                     // while preparing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.signal));
        std::signal(c.signal, SIG_DFL);
        std::vector<std::string> lines;
        setLogSink([&](std::string_view line) {
            lines.emplace_back(line);
            if (line.starts_with(c.atLine))
                ::raise(c.signal);
        });
        const int status = importSoundPack(c.source, {});
        setLogSink({});
        EXPECT_EQ(status, 128 + c.signal);
        EXPECT_EQ(lines.back(), "❌ Import of sound pack from " + c.source.string() +
                                    " interrupted by SIG" + sigabbrev_np(c.signal) +
                                    "; nothing was imported");
        EXPECT_THAT(packFolderEntries(), testing::IsEmpty());
        struct sigaction now {};
        sigaction(c.signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "the previous handler is back";
    }
}

TEST_F(PackImportTest, WorkingFoldersOfKilledImportsAreRemovedAtTheNextImport) {
    const fs::path source = writeCommunityPack(
        "pack", {{"key_define_type", "multi"}, {"defines", {{"30", "a.wav"}}}}, {"a.wav"});
    test::writeFile(packs() / ".tavik-import-Kill3d" / "unpacked" / "deep" / "a.wav", "half");
    std::optional<StagingFolder> running(packs()); // another import still at work
    LogCapture log;
    ASSERT_EQ(importSoundPack(source, {}), 0);
    EXPECT_TRUE(log.contains("🧹 Removed the stale import folder " +
                             (packs() / ".tavik-import-Kill3d").string()));
    EXPECT_THAT(packFolderEntries(),
                testing::ElementsAre(running->path().filename().string(), "pack"));
    running.reset();
    EXPECT_THAT(packFolderEntries(), testing::ElementsAre("pack"));
}

TEST_F(PackImportTest, AnExistingPackIsReplacedOnlyWhenForced) {
    const json document = {
        {"name", "V1"}, {"key_define_type", "multi"}, {"defines", {{"30", "a.wav"}}}};
    const fs::path source = writeCommunityPack("pack", document, {"a.wav"});
    ASSERT_EQ(importSoundPack(source, {}), 0);

    test::writeFile(
        source / "config.json",
        json{{"name", "V2"}, {"key_define_type", "multi"}, {"defines", {{"30", "a.wav"}}}}.dump());
    LogCapture log;
    EXPECT_EQ(importSoundPack(source, {}), 1);
    EXPECT_TRUE(log.contains("already exists; --force replaces it"));
    EXPECT_EQ(importedDocument("pack")["name"], "V1");

    PackImportOptions force;
    force.replaceExisting = true;
    EXPECT_EQ(importSoundPack(source, force), 0);
    EXPECT_EQ(importedDocument("pack")["name"], "V2");
    EXPECT_THAT(packFolderEntries(), testing::ElementsAre("pack"));
}

// A running Tavik watches the packs folder: a forced import swaps the new pack in without
// a moment in which the pack is missing, however often it is repeated.
TEST_F(PackImportTest, AForcedReplaceNeverLeavesThePackMissing) {
    const json document = {
        {"name", "V1"}, {"key_define_type", "multi"}, {"defines", {{"30", "a.wav"}}}};
    const fs::path source = writeCommunityPack("pack", document, {"a.wav"});
    ASSERT_EQ(importSoundPack(source, {}), 0);

    constexpr int kImports = 40;
    std::atomic<bool> done = false;
    std::atomic<int> imported = 0;
    std::thread importer([&] {
        PackImportOptions force;
        force.replaceExisting = true;
        for (int i = 0; i < kImports; ++i)
            imported += importSoundPack(source, force) == 0;
        done = true;
    });
    const fs::path config = packs() / "pack" / "config.json";
    long checks = 0;
    long missing = 0;
    while (!done) {
        std::error_code error;
        missing += !fs::exists(config, error);
        ++checks;
    }
    importer.join();
    EXPECT_EQ(imported, kImports);
    EXPECT_GT(checks, kImports);
    EXPECT_EQ(missing, 0) << "of " << checks << " checks";
    EXPECT_THAT(packFolderEntries(), testing::ElementsAre("pack"));
}

// Left over right channel, in dB.
double channelBalanceDb(const fs::path& path) {
    AudioFile file(path);
    AudioBuffer buffer(file.processingFormat(), static_cast<std::uint32_t>(file.length()));
    file.read(0, static_cast<std::uint32_t>(file.length()), buffer);
    EXPECT_EQ(buffer.channelCount(), 2u);
    double left = 0, right = 0;
    for (std::uint32_t i = 0; i < buffer.frameLength(); ++i) {
        left += buffer.channel(0)[i] * buffer.channel(0)[i];
        right += buffer.channel(1)[i] * buffer.channel(1)[i];
    }
    return 10 * std::log10(left / right);
}

// A folder in bucklespring's sample layout, made here: "<hex key code>-0.wav" presses,
// "-1.wav" releases, mono, and what such a folder may hold besides.
TEST_F(PackImportTest, RecordedSamplesByKeyCodeBecomeAPackWithReleasesPlacedInStereo) {
    const fs::path source = root() / "downloads" / "wav";
    const test::Signal press = test::keyClick(44100, 1, 4410, 10, 0.5f, 2000.0f);
    const test::Signal release = test::keyClick(44100, 1, 2205, 10, 0.3f, 4500.0f);
    for (const char* name : {"1e-0.wav", "4d-0.wav", "39-0.wav", "f0-0.wav"})
        test::writeAudioFile(source / name, press);
    for (const char* name : {"1e-1.wav", "4D-1.WAV", "30-1.wav"})
        test::writeAudioFile(source / name, release);
    test::writeFile(source / "notes.txt", "recorded on a Model M");
    test::writeAudioFile(root() / "outside.wav", press);
    fs::create_symlink(root() / "outside.wav", source / "1c-0.wav");

    enum class Side { left, right, between };
    struct Row {
        const char* sample; // in the folder
        const char* key;    // in the imported document
        const char* file;   // imported file, or none when the key has no sound
        Side side;
    };
    const Row rows[] = {
        {"1e-0.wav", "30", "30.wav", Side::left},              // A: a press
        {"1e-1.wav", "30-up", "30-up.wav", Side::left},        // its release
        {"4d-0.wav", "61001", "61001.wav", Side::right},       // keypad 6
        {"4D-1.WAV", "61001-up", "61001-up.wav", Side::right}, // any case
        {"39-0.wav", "57", "57.wav", Side::between},           // space: a press...
        {"(none)", "57-up", nullptr, Side::between},           // ...without its release
        {"30-1.wav", "48-up", nullptr, Side::between},         // B: a release alone
        {"f0-0.wav", "240", nullptr, Side::between},           // a code no key sends
        {"notes.txt", "notes.txt", nullptr, Side::between},    // a stray file
        {"1c-0.wav", "28", nullptr, Side::between},            // a link out of the folder
    };

    LogCapture log;
    PackImportOptions options;
    options.folderName = "IBM Model M";
    ASSERT_EQ(importSoundPack(source, options), 0);
    const json document = importedDocument("IBM Model M");
    EXPECT_EQ(document["name"], "IBM Model M");
    EXPECT_EQ(document["key_define_type"], "multi");
    EXPECT_EQ(document["defines"].size(), 5u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sample);
        if (!row.file) {
            EXPECT_FALSE(document["defines"].contains(row.key));
            continue;
        }
        EXPECT_EQ(document["defines"][row.key], row.file);
        const double balance = channelBalanceDb(packs() / "IBM Model M" / row.file);
        if (row.side == Side::left)
            EXPECT_GT(balance, 3.0);
        else if (row.side == Side::right)
            EXPECT_LT(balance, -3.0);
        else
            EXPECT_LT(std::fabs(balance), 3.0);
    }
    for (const char* line :
         {"   Kept: 3 keys, 2 with a release sound", "   ⚠️ No release sound for: 39-0.wav",
          "   Left out, a release without its press: 30-1.wav",
          "   Left out, no key of this system: f0-0.wav",
          "   Left out, not a key sample: notes.txt", "   Keys defined: 3, with a usable sound: 3",
          "   Release sounds defined: 2, with a usable sound: 2", "✅ Prepared 5 key sounds"})
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_EQ(checkSoundPack(packs() / "IBM Model M"), 0);

    // A sample that is not mono stops the import and leaves nothing behind.
    test::writeAudioFile(source / "2a-0.wav", test::keyClick(44100, 2, 4410, 10, 0.5f));
    options.folderName = "Stereo";
    EXPECT_EQ(importSoundPack(source, options), 1);
    EXPECT_TRUE(log.contains("2a-0.wav has 2 channels; the samples of this layout are mono"));
    EXPECT_THAT(packFolderEntries(), testing::ElementsAre("IBM Model M"));
}

TEST_F(PackImportTest, FolderNamesThatCannotNameAPackAreRefused) {
    const json document = {{"key_define_type", "multi"}, {"defines", {{"30", "a.wav"}}}};
    const fs::path source = writeCommunityPack("pack", document, {"a.wav"});
    const fs::path invalid = writeCommunityPack("bad\xff\xfename", document, {"a.wav"});
    struct Case {
        fs::path source;
        std::optional<std::string> name;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {source, "", "cannot name a pack folder"},
        {source, ".hidden", "cannot name a pack folder"},
        {source, "..", "cannot name a pack folder"},
        {source, "a/b", "cannot name a pack folder"},
        {source, "x\xc3", "is not valid UTF-8 text; choose another with --name"},
        {invalid, std::nullopt, "is not valid UTF-8 text; choose another with --name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or(c.source.filename().string()));
        PackImportOptions options;
        options.folderName = c.name;
        LogCapture log;
        EXPECT_EQ(importSoundPack(c.source, options), 1);
        EXPECT_TRUE(log.contains(c.expected)) << log.lines().back();
        EXPECT_FALSE(log.contains("json.exception"));
    }
    EXPECT_THAT(packFolderEntries(), testing::IsEmpty());
}

} // namespace
} // namespace tavik
