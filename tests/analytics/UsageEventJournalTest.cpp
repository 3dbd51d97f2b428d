// SPDX-License-Identifier: GPL-3.0-or-later
#include "analytics/UsageEventJournal.h"

#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;

// 2026-03-14 10:59:59 UTC.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1773485999));

// Parses every line as its own JSON document, so a torn or interleaved line makes json::parse
// throw and fails the test. A missing file gives an empty vector, because the first getline
// already fails.
std::vector<json> readLines(const fs::path& path) {
    std::vector<json> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(json::parse(line));
    return lines;
}

// Each test gets a fresh temporary directory: "share" holds analytics.json and "state/tavik"
// receives the journal files. The LogCapture records every line the journal logs.
class UsageEventJournalTest : public testing::Test {
protected:
    fs::path root() const { return temp.path().toStdString(); }
    fs::path resources() const { return root() / "share"; }
    fs::path state() const { return root() / "state" / "tavik"; }

    // The first call creates the resources folder. Later calls overwrite analytics.json in place,
    // so one test can try several configurations in turn.
    void writeConfiguration(const std::string& text) const {
        fs::create_directories(resources());
        std::ofstream(resources() / "analytics.json") << text;
    }
    // Every journal built here reads the fixed kNow, so each line's "time" field is predictable.
    std::shared_ptr<UsageEventJournal> fromConfiguration() const {
        return UsageEventJournal::fromConfiguration(resources(), state(), [] { return kNow; });
    }

    QTemporaryDir temp;
    LogCapture log;
};

// A missing file gives no journal, and so does an explicit "enabled": false, even beside a valid
// bound. An empty object turns the journal on with default bounds of 1048576 bytes (1024 × 1024)
// and 3 files.
TEST_F(UsageEventJournalTest, ConfigurationTurnsTheJournalOnAndSetsItsBounds) {
    EXPECT_EQ(fromConfiguration(), nullptr); // no file

    writeConfiguration("{}");
    auto journal = fromConfiguration();
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(journal->options().maxBytes, 1024u * 1024u);
    EXPECT_EQ(journal->options().maxFiles, 3);
    EXPECT_EQ(journal->stateDirectory(), state());

    writeConfiguration(R"({"enabled": true, "max_bytes": 8192, "max_files": 5})");
    journal = fromConfiguration();
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(journal->options().maxBytes, 8192u);
    EXPECT_EQ(journal->options().maxFiles, 5);

    writeConfiguration(R"({"enabled": false, "max_files": 2})");
    EXPECT_EQ(fromConfiguration(), nullptr);
    // None of the three outcomes, including the missing file and the disabled one, writes a log
    // line.
    EXPECT_THAT(log.lines(), IsEmpty());
}

// A bound that is out of range (10 is below 4096) or of the wrong type ("three") is replaced by
// its default with one warning each. The journal is still built.
TEST_F(UsageEventJournalTest, BadConfigurationIsLogged) {
    writeConfiguration(R"({"max_bytes": 10, "max_files": "three"})");
    const auto journal = fromConfiguration();
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(journal->options().maxBytes, 1024u * 1024u);
    EXPECT_EQ(journal->options().maxFiles, 3);
    EXPECT_THAT(
        log.lines(),
        ElementsAre("⚠️ Usage events configuration: \"max_bytes\" must be an integer from "
                    "4096 to 67108864; using 1048576",
                    "⚠️ Usage events configuration: \"max_files\" must be an integer from "
                    "1 to 10; using 3"));

    // Each of these yields no journal and exactly one error line: text that does not parse, a top
    // level that is not an object, and an "enabled" that is not a boolean. The log is cleared per
    // case so the counts do not add up.
    for (const char* text : {"{", "[]", R"({"enabled": "yes"})"}) {
        log.clear();
        writeConfiguration(text);
        EXPECT_EQ(fromConfiguration(), nullptr) << text;
        EXPECT_EQ(log.count("❌ Usage events configuration"), 1) << text;
    }
}

TEST_F(UsageEventJournalTest, WritesOneTypedJsonLinePerEvent) {
    UsageEventJournal journal(state(), {}, [] { return kNow; });
    // Types must survive the round trip: 1.0 stays a JSON float, the int64 stays an integer, and
    // the quotes and newline in the string must be escaped so the event stays on one physical
    // line.
    journal.logEvent("volume_changed", {{"volume", 1.0},
                                        {"volume_percent", std::int64_t{100}},
                                        {"source", std::string("menu \"quoted\"\nline")}});
    journal.logEvent("app_launch", {});
    // Flushing before reading ensures both events are in the file when readLines runs.
    journal.flush();

    const auto path = state() / "usage-events.jsonl";
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 2u);
    // The fixed clock value is rendered in UTC with whole seconds and a trailing Z.
    EXPECT_EQ(lines[0]["time"], "2026-03-14T10:59:59Z");
    EXPECT_EQ(lines[0]["event"], "volume_changed");
    const auto& parameters = lines[0]["parameters"];
    EXPECT_TRUE(parameters["volume"].is_number_float());
    EXPECT_EQ(parameters["volume"].get<double>(), 1.0);
    EXPECT_TRUE(parameters["volume_percent"].is_number_integer());
    EXPECT_EQ(parameters["volume_percent"].get<std::int64_t>(), 100);
    EXPECT_EQ(parameters["source"], "menu \"quoted\"\nline");
    EXPECT_EQ(lines[1]["event"], "app_launch");
    // An event without parameters still carries an empty object under "parameters", rather than
    // null or a missing key.
    EXPECT_TRUE(lines[1]["parameters"].is_object());
    EXPECT_TRUE(lines[1]["parameters"].empty());

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permission bits. These must be
    // 0600: read and write for the owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// With a 400-byte bound, 40 events overflow the file several times. maxFiles 3 keeps the current
// file plus .1 and .2, and .3 must never exist.
TEST_F(UsageEventJournalTest, RotatesAtTheBoundAndDropsTheOldest) {
    const UsageEventJournal::Options options{.maxBytes = 400, .maxFiles = 3};
    {
        UsageEventJournal journal(state(), options, [] { return kNow; });
        for (std::int64_t i = 0; i < 40; ++i)
            journal.logEvent("numbered", {{"n", i}});
    }

    std::vector<std::int64_t> kept;
    // The files are read oldest first (.2, .1, then the current file), so the collected numbers
    // should rise.
    for (const char* name :
         {"usage-events.2.jsonl", "usage-events.1.jsonl", "usage-events.jsonl"}) {
        const auto path = state() / name;
        ASSERT_TRUE(fs::exists(path)) << name;
        // Rotated files are bounded too: no file may grow past maxBytes.
        EXPECT_LE(fs::file_size(path), options.maxBytes) << name;
        for (const auto& line : readLines(path))
            kept.push_back(line["parameters"]["n"].get<std::int64_t>());
    }
    EXPECT_FALSE(fs::exists(state() / "usage-events.3.jsonl"));
    // The newest events are all there, in order, ending with the last one.
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), 39);
    for (std::size_t i = 1; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], kept[i - 1] + 1);
    // Gaps inside the kept run fail the loop above. A first value above 0 shows that the oldest
    // events were dropped.
    EXPECT_GT(kept.front(), 0);
}

// With maxFiles 1 there is nowhere to rotate to. Reaching the bound restarts the single file,
// which must still end with event 9.
TEST_F(UsageEventJournalTest, OneFileMeansStartingAfreshAtTheBound) {
    const UsageEventJournal::Options options{.maxBytes = 200, .maxFiles = 1};
    {
        UsageEventJournal journal(state(), options, [] { return kNow; });
        for (std::int64_t i = 0; i < 10; ++i)
            journal.logEvent("numbered", {{"n", i}});
    }
    const auto lines = readLines(state() / "usage-events.jsonl");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["parameters"]["n"], 9);
    EXPECT_LE(fs::file_size(state() / "usage-events.jsonl"), options.maxBytes);
    // Exactly one directory entry proves that no rotated file was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(state()), fs::directory_iterator()), 1);
}

// 4 threads × 250 events = 1000 lines. readLines throws on any interleaved line, so the count and
// the parsing together check that every write stays whole. The threads vector is declared after
// the journal, so it is destroyed first: every jthread is joined before the journal goes.
TEST_F(UsageEventJournalTest, KeepsEveryLineWholeWhenManyThreadsLog) {
    {
        UsageEventJournal journal(state(), {}, [] { return kNow; });
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&journal, t] {
                for (std::int64_t i = 0; i < 250; ++i)
                    journal.logEvent("threaded", {{"thread", std::int64_t{t}}, {"n", i}});
            });
    }
    const auto lines = readLines(state() / "usage-events.jsonl");
    EXPECT_EQ(lines.size(), 1000u);
}

// A regular file placed where the state directory belongs makes the directory unopenable. Two
// events and a flush must then produce exactly one warning and no exception.
TEST_F(UsageEventJournalTest, AnUnwritableDirectoryIsLoggedOnceAndNothingBreaks) {
    fs::create_directories(state().parent_path());
    std::ofstream(state()) << "a file where the directory should be";
    UsageEventJournal journal(state(), {}, [] { return kNow; });
    journal.logEvent("app_launch", {});
    journal.logEvent("app_termination", {});
    journal.flush();

    EXPECT_THAT(log.lines(), ElementsAre(testing::StartsWith(
                                 "⚠️ Usage events journal: cannot open the directory in " +
                                 state().string() + ": ")));
}

// The FIFO takes the journal file's name. The journal must refuse it with one warning, and its
// destructor must still return.
TEST_F(UsageEventJournalTest, AFifoInTheJournalsPlaceIsRefusedWithoutBlocking) {
    fs::create_directories(state());
    ASSERT_EQ(::mkfifo((state() / "usage-events.jsonl").c_str(), 0600), 0);
    {
        UsageEventJournal journal(state(), {}, [] { return kNow; });
        journal.logEvent("app_launch", {});
        journal.flush();
    } // joins the writer: blocked forever in open() if the FIFO were opened plainly

    EXPECT_THAT(log.lines(), ElementsAre(testing::StartsWith(
                                 "⚠️ Usage events journal: cannot open the journal")));
}

// An absolute XDG_STATE_HOME is used with "tavik" appended. A relative or unset one falls back to
// HOME/.local/state/tavik. setenv changes state for the whole process, so both variables are saved
// first and restored at the end.
TEST(UsageEventJournalStateDirectoryTest, FollowsXdgStateHome) {
    const auto restore = [](const char* name, const char* old) {
        old ? ::setenv(name, old, 1) : ::unsetenv(name);
    };
    const std::optional<std::string> oldState =
        std::getenv("XDG_STATE_HOME") ? std::optional<std::string>(std::getenv("XDG_STATE_HOME"))
                                      : std::nullopt;
    // An unset HOME and an empty HOME are both kept as "", so in either case the restore unsets
    // HOME.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";

    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(UsageEventJournal::defaultStateDirectory(), "/state/tavik");
    ::setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(UsageEventJournal::defaultStateDirectory(), "/home/u/.local/state/tavik");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(UsageEventJournal::defaultStateDirectory(), "/home/u/.local/state/tavik");

    restore("XDG_STATE_HOME", oldState ? oldState->c_str() : nullptr);
    restore("HOME", oldHome.empty() ? nullptr : oldHome.c_str());
}

} // namespace
} // namespace tavik
