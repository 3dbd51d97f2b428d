// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PreferencesStore.h"

#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LogCapture;
using testing::ElementsAre;
using testing::Optional;

std::vector<fs::path> filesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// Caps the size of files this process may write, as a full disk would, until destroyed.
// Writing past the cap fails with EFBIG instead of raising SIGXFSZ.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit cap = previous_;
        cap.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

// Counts the files renamed to `name` in `directory` from now on: each is one complete
// replacement of that file.
class ReplacementCounter {
public:
    ReplacementCounter(const fs::path& directory, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
        inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO);
    }
    ~ReplacementCounter() { ::close(fd_); }

    // The replacements since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                count += event->len > 0 && name_ == event->name;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_;
    std::string name_;
};

class PreferencesStoreTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        directory = fs::path(temp.path().toStdString()) / "tavik";
        file = directory / "preferences.json";
    }

    QTemporaryDir temp;
    fs::path directory;
    fs::path file;
    LogCapture log;
};

TEST_F(PreferencesStoreTest, DefaultPathFollowsXdgConfigHome) {
    {
        test::ScopedEnvironment xdg("XDG_CONFIG_HOME", temp.path().toUtf8());
        EXPECT_EQ(PreferencesStore::defaultPath(),
                  fs::path(temp.path().toStdString()) / "tavik" / "preferences.json");
    }
    // A relative value is not a valid base directory and is ignored.
    test::ScopedEnvironment xdg("XDG_CONFIG_HOME", "relative/dir");
    test::ScopedEnvironment home("HOME", temp.path().toUtf8());
    EXPECT_EQ(PreferencesStore::defaultPath(),
              fs::path(temp.path().toStdString()) / ".config" / "tavik" / "preferences.json");
}

TEST_F(PreferencesStoreTest, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
    PreferencesStore store(file);
    EXPECT_FALSE(store.contains("volume"));
    EXPECT_EQ(store.number("volume"), std::nullopt);
    EXPECT_FALSE(fs::exists(directory));

    store.setDouble("volume", 0.6);
    store.flush();
    EXPECT_EQ(nlohmann::json::parse(test::readFile(file)), nlohmann::json({{"volume", 0.6}}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PreferencesStoreTest, KeepsTypesApartAcrossReopening) {
    {
        PreferencesStore store(file);
        store.setBool("flag", true);
        store.setDouble("number", 1.0);
        store.setString("text", "NovelKeys-cream");
        store.setStringList("list", {"de"});
        store.setStringList("emptyList", {});
    }
    PreferencesStore store(file);
    EXPECT_THAT(store.boolean("flag"), Optional(true));
    EXPECT_THAT(store.number("number"), Optional(1.0));
    EXPECT_THAT(store.string("text"), Optional(std::string("NovelKeys-cream")));
    EXPECT_THAT(store.stringList("list"), Optional(ElementsAre("de")));
    EXPECT_THAT(store.stringList("emptyList"), Optional(testing::IsEmpty()));

    // Each typed read answers for its own type only.
    EXPECT_EQ(store.number("flag"), std::nullopt);
    EXPECT_EQ(store.string("flag"), std::nullopt);
    EXPECT_EQ(store.boolean("number"), std::nullopt);
    EXPECT_EQ(store.string("number"), std::nullopt);
    EXPECT_EQ(store.boolean("text"), std::nullopt);
    EXPECT_EQ(store.stringList("text"), std::nullopt);
    EXPECT_EQ(store.string("list"), std::nullopt);
}

TEST_F(PreferencesStoreTest, ReadsHandWrittenValuesAndKeepsUnknownOnes) {
    test::writeFile(file,
                    R"({"whole": 2, "mixed": ["de", 1], "nothing": null, "nested": {"a": 1}})");
    PreferencesStore store(file);
    EXPECT_THAT(store.number("whole"), Optional(2.0));
    EXPECT_EQ(store.stringList("mixed"), std::nullopt);
    EXPECT_TRUE(store.contains("mixed"));
    EXPECT_TRUE(store.contains("nothing"));
    EXPECT_EQ(store.boolean("nothing"), std::nullopt);

    store.setBool("flag", false);
    store.flush();
    EXPECT_EQ(nlohmann::json::parse(test::readFile(file)),
              nlohmann::json::parse(R"({"whole": 2, "mixed": ["de", 1], "nothing": null,
                                        "nested": {"a": 1}, "flag": false})"));
}

TEST_F(PreferencesStoreTest, LenientBooleanConvertsNumbersAndTexts) {
    test::writeFile(file, R"({"t": true, "f": false, "one": 1, "zero": 0, "half": 0.5,
        "YES": "YES", "yes": "yes", "true": "true", "1": "1", " +007": " +007",
        "no": "no", "0": "0", "empty": "", "false": "false", "list": [1], "null": null})");
    PreferencesStore store(file);
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"t", true},
        {"f", false},
        {"one", true},
        {"zero", false},
        {"half", true},
        {"YES", true},
        {"yes", true},
        {"true", true},
        {"1", true},
        {" +007", true},
        {"no", false},
        {"0", false},
        {"empty", false},
        {"false", false},
        {"list", std::nullopt},
        {"null", std::nullopt},
        {"absent", std::nullopt},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(store.lenientBoolean(key), expected) << key;
    EXPECT_EQ(store.boolean("one"), std::nullopt); // the strict read stays strict
}

TEST_F(PreferencesStoreTest, RemovedKeyReadsAbsent) {
    {
        PreferencesStore store(file);
        store.setString("globalHotkey", "⌃⌥T");
        store.setBool("keep", true);
        store.remove("globalHotkey");
        EXPECT_FALSE(store.contains("globalHotkey"));
    }
    PreferencesStore store(file);
    EXPECT_FALSE(store.contains("globalHotkey"));
    EXPECT_THAT(store.boolean("keep"), Optional(true));
}

TEST_F(PreferencesStoreTest, UnparsableFileIsMovedAsideNotOverwritten) {
    for (const std::string contents : {"{\"volume\": 0.", "", "[0.6]", "42", "\xff\xfe"}) {
        SCOPED_TRACE(contents);
        fs::remove_all(directory);
        test::writeFile(file, contents);
        log.clear();

        PreferencesStore store(file);
        EXPECT_FALSE(store.contains("volume"));
        ASSERT_FALSE(fs::exists(file));
        const auto files = filesIn(directory);
        ASSERT_EQ(files.size(), 1u);
        const fs::path aside = directory / files.front();
        EXPECT_THAT(aside.filename().string(), testing::StartsWith("preferences.json.corrupt-"));
        EXPECT_EQ(test::readFile(aside), contents);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_THAT(log.lines().front(), testing::StartsWith("⚠️ Preferences file " +
                                                             file.string() + " is unreadable ("));
        EXPECT_THAT(log.lines().front(),
                    testing::EndsWith("moved it to " + aside.string() + " and using defaults"));

        // Saving starts a fresh file; the old one stays where it was moved.
        store.setDouble("volume", 0.6);
        store.flush();
        EXPECT_THAT(PreferencesStore(file).number("volume"), Optional(0.6));
        EXPECT_EQ(test::readFile(aside), contents);
    }
}

// A number too large for a double loses only its own value: the other settings stay, the
// file is not moved aside, and the value reads as absent.
TEST_F(PreferencesStoreTest, ANumberOutOfRangeLosesOnlyItsOwnValue) {
    struct Case {
        const char* contents;
        nlohmann::json kept;
        std::vector<std::string> lines;
    };
    const auto line = [this](const char* key, const char* number) {
        return "⚠️ Preferences file " + file.string() + ": the number under \"" + key +
               "\" is out of range (" + number + "); ignoring it";
    };
    const std::vector<Case> cases = {
        {R"({"volume": 1e999, "selectedSoundPackID": "my-pack", "isTavikEnabled": false})",
         {{"selectedSoundPackID", "my-pack"}, {"isTavikEnabled", false}},
         {line("volume", "1e999")}},
        {R"({"a": "1e999 \"x\": 1", "menuBarIconOpacity":-2E+400,"volume":0.5})",
         {{"a", "1e999 \"x\": 1"}, {"volume", 0.5}},
         {line("menuBarIconOpacity", "-2E+400")}},
        {R"({"list": [1, 1e999], "tiny": 1e-999})",
         {{"list", {1, nullptr}}, {"tiny", 0.0}},
         {line("list", "1e999")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        fs::remove_all(directory);
        test::writeFile(file, c.contents);
        log.clear();
        PreferencesStore store(file);
        EXPECT_THAT(filesIn(directory), ElementsAre("preferences.json"));
        EXPECT_EQ(log.lines(), c.lines);
        for (const auto& [key, value] : c.kept.items())
            EXPECT_TRUE(store.contains(key)) << key;
        EXPECT_FALSE(store.contains("volume") && !c.kept.contains("volume"));
        store.setBool("written", true);
        store.flush();
        auto expected = c.kept;
        expected["written"] = true;
        EXPECT_EQ(nlohmann::json::parse(test::readFile(file)), expected);
    }
}

// Files that are no preferences file: each is moved aside at once, without blocking or
// reading more than the bound, and the store starts empty but knows a file was there.
TEST_F(PreferencesStoreTest, HostileFilesAreMovedAsideWithoutBlockingOrReadingThemWhole) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"over 1 MiB",
         [](const fs::path& p) {
             test::writeFile(p, "{\"a\": \"" + std::string(1024 * 1024, 'x') + "\"}");
         },
         "larger than 1048576 bytes"},
        {"nested 20000 deep",
         [](const fs::path& p) {
             test::writeFile(p,
                             "{\"a\": " + std::string(20000, '[') + std::string(20000, ']') + "}");
         },
         "nested more than 32 levels deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(directory);
        fs::create_directories(directory);
        c.make(file);
        log.clear();

        PreferencesStore store(file);
        EXPECT_TRUE(store.existedAtLoad());
        EXPECT_FALSE(store.contains("a"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_THAT(log.lines().front(),
                    testing::HasSubstr(" is unreadable (" + std::string(c.reason) + "); moved"));
        store.setDouble("volume", 0.5);
        store.flush();
        EXPECT_THAT(PreferencesStore(file).number("volume"), Optional(0.5));
    }
}

TEST_F(PreferencesStoreTest, AbsentFileIsNoEarlierRunAndAnyPresentOneIs) {
    EXPECT_FALSE(PreferencesStore(file).existedAtLoad());
    test::writeFile(file, "{}");
    EXPECT_TRUE(PreferencesStore(file).existedAtLoad());
    test::writeFile(file, "not json");
    EXPECT_TRUE(PreferencesStore(file).existedAtLoad());
}

TEST_F(PreferencesStoreTest, StaleTemporariesOfKilledWritesAreRemoved) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::vector<std::pair<std::string, bool>> files = {
        {"preferences.json.aB3xYz", false}, // stale temporary
        {"preferences.json.Qw9Er1", true},  // a write in progress now
        {"preferences.json.corrupt-20260101-000000", true},
        {"other.json.aB3xYz", true},
    };
    for (const auto& [name, fresh] : files) {
        test::writeFile(directory / name, "{");
        if (name != "preferences.json.Qw9Er1")
            fs::last_write_time(directory / name, old);
    }
    PreferencesStore store(file);
    for (const auto& [name, kept] : files)
        EXPECT_EQ(fs::exists(directory / name), kept) << name;
}

TEST_F(PreferencesStoreTest, SecondCorruptFileGetsItsOwnName) {
    test::writeFile(file, "{");
    { PreferencesStore store(file); }
    test::writeFile(file, "}");
    { PreferencesStore store(file); }
    const auto files = filesIn(directory);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(test::readFile(directory / files[0]) + test::readFile(directory / files[1]), "{}");
}

TEST_F(PreferencesStoreTest, FileThatCannotBeReadIsLeftAloneAndNotReplaced) {
    // A directory where the file should be: it cannot be read, and must not be touched.
    fs::create_directories(file / "inside");
    PreferencesStore store(file);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines().front(),
                testing::StartsWith("❌ Could not read preferences file " + file.string()));
    EXPECT_THAT(log.lines().front(),
                testing::EndsWith("; using defaults, and changes will not be saved this session"));

    store.setDouble("volume", 0.25);
    store.flush();
    EXPECT_THAT(store.number("volume"), Optional(0.25)); // kept for this run
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(PreferencesStoreTest, FailedWriteKeepsOldFileAndIsRetried) {
    PreferencesStore store(file);
    store.setDouble("volume", 0.6);
    store.flush();
    const std::string before = test::readFile(file);
    {
        FileSizeCap cap(before.size() + 8);
        store.setString("selectedSoundPackID", std::string(4096, 'x'));
        store.flush();
    }
    EXPECT_EQ(test::readFile(file), before);
    EXPECT_THAT(filesIn(directory), ElementsAre("preferences.json"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines().front(),
                testing::StartsWith("❌ Could not save preferences to " + file.string() + ": "));
    EXPECT_THAT(store.string("selectedSoundPackID"), Optional(std::string(4096, 'x')));

    // Assigning the same value again still writes, since the file is behind.
    store.setString("selectedSoundPackID", std::string(4096, 'x'));
    store.flush();
    EXPECT_THAT(PreferencesStore(file).string("selectedSoundPackID"),
                Optional(std::string(4096, 'x')));
}

TEST_F(PreferencesStoreTest, CrashWhileWritingLeavesPreviousFileIntact) {
    {
        PreferencesStore store(file);
        store.setDouble("volume", 0.6);
        store.setString("selectedSoundPackID", "NovelKeys-cream");
    }
    const std::string before = test::readFile(file);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The kernel kills the process with SIGXFSZ in the middle of writing the new
        // contents, before they can replace the file.
        rlimit cap{};
        getrlimit(RLIMIT_FSIZE, &cap);
        cap.rlim_cur = before.size() + 8;
        setrlimit(RLIMIT_FSIZE, &cap);
        std::signal(SIGXFSZ, SIG_DFL);
        PreferencesStore store(file);
        store.setString("outputDevice", std::string(4096, 'x'));
        store.flush();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was expected to be cut off";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    EXPECT_EQ(test::readFile(file), before);
    PreferencesStore store(file);
    EXPECT_THAT(store.number("volume"), Optional(0.6));
    EXPECT_FALSE(store.contains("outputDevice"));
}

// A slider dragged through many steps: every read sees the latest step at once, the file
// is replaced a few times a second at most, off the caller's thread, and ends with the
// last step.
TEST_F(PreferencesStoreTest, ADragOfManyStepsIsWrittenAFewTimes) {
    test::ManualClock clock;
    fs::create_directories(directory);
    ReplacementCounter replacements(directory, "preferences.json");
    PreferencesStore store(file, clock);
    constexpr int kSteps = 1000;
    constexpr auto kStep = 2ms; // two seconds of dragging
    int writes = 0;
    for (int step = 1; step <= kSteps; ++step) {
        store.setDouble("volume", step / double(kSteps));
        ASSERT_THAT(store.number("volume"), Optional(step / double(kSteps)));
        clock.advance(kStep);
        writes += replacements.take();
        if (step * kStep < PreferencesStore::kWriteDelay) {
            ASSERT_EQ(writes, 0) << "written before the first change had waited, at " << step;
        }
    }
    // One write per delay at most while dragging: 2 s / 0.5 s.
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 4);
    clock.advance(PreferencesStore::kWriteDelay);
    writes += replacements.take();
    EXPECT_LE(writes, 5);
    EXPECT_THAT(PreferencesStore(file).number("volume"), Optional(1.0));

    // Nothing changed, nothing written.
    clock.advance(10 * PreferencesStore::kWriteDelay);
    EXPECT_EQ(replacements.take(), 0);
    EXPECT_TRUE(log.lines().empty());
}

// What is still waiting when the program ends is written at once: by flush(), which
// the application calls when it quits, and by the store's end.
TEST_F(PreferencesStoreTest, ChangesStillWaitingAreWrittenByFlushAndAtTheEnd) {
    test::ManualClock clock;
    for (const bool flushes : {true, false}) {
        SCOPED_TRACE(flushes ? "flush" : "end");
        fs::remove_all(directory);
        {
            PreferencesStore store(file, clock);
            store.setDouble("volume", 0.3);
            store.setString("selectedSoundPackID", "my-pack");
            store.setBool("isTavikEnabled", false);
            store.remove("selectedSoundPackID");
            clock.advance(PreferencesStore::kWriteDelay - 1ms);
            EXPECT_FALSE(fs::exists(file));
            if (flushes) {
                store.flush();
                EXPECT_EQ(nlohmann::json::parse(test::readFile(file)),
                          nlohmann::json({{"volume", 0.3}, {"isTavikEnabled", false}}));
                store.setDouble("volume", 0.4);
            }
        }
        EXPECT_EQ(nlohmann::json::parse(test::readFile(file)),
                  nlohmann::json({{"volume", flushes ? 0.4 : 0.3}, {"isTavikEnabled", false}}));
    }
}

// Changes made on one thread while another writes (the writer, and a flush from a third)
// all reach the file; each write replaces it whole.
TEST_F(PreferencesStoreTest, ChangesMadeWhileWritingAreNotLost) {
    std::atomic<bool> done{false};
    {
        PreferencesStore store(file);
        std::thread flusher([&] {
            while (!done)
                store.flush();
        });
        for (int i = 0; i < 2000; ++i) {
            store.setDouble("volume", i);
            store.setString("key" + std::to_string(i % 50), std::to_string(i));
        }
        done = true;
        flusher.join();
    }
    PreferencesStore store(file);
    EXPECT_THAT(store.number("volume"), Optional(1999.0));
    for (int k = 0; k < 50; ++k)
        EXPECT_THAT(store.string("key" + std::to_string(k)), Optional(std::to_string(1950 + k)));
    EXPECT_THAT(filesIn(directory), ElementsAre("preferences.json"));
}

} // namespace
} // namespace tavik
