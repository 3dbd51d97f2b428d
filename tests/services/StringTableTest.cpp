// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/StringTable.h"

#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <fstream>
#include <gmock/gmock.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;

class StringTableTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    fs::path folder(const std::string& code, const std::string& strings) {
        const auto path = fs::path(temp.path().toStdString()) / code;
        fs::create_directories(path);
        std::ofstream(path / "strings.json", std::ios::binary) << strings;
        return path;
    }

    QTemporaryDir temp;
    LogCapture log;
};

TEST_F(StringTableTest, LooksUpTextsAndShowsMissingKeys) {
    const auto table = StringTable::open(folder("de", R"({"ok": "OK", "error": "Fehler"})"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->code(), "de");
    EXPECT_EQ(table->text("error"), "Fehler");
    EXPECT_EQ(table->text("settings_title"), "settings_title");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StringTableTest, TableWithoutEntriesShowsKeys) {
    EXPECT_EQ(StringTable().text("ok"), "ok");
    EXPECT_EQ(StringTable().code(), "");
}

TEST_F(StringTableTest, MissingFolderDoesNotOpenSilently) {
    EXPECT_FALSE(StringTable::open(fs::path(temp.path().toStdString()) / "hi"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StringTableTest, BrokenTableDoesNotOpenAndIsLogged) {
    for (const std::string contents : {"{\"ok\": ", "[\"ok\"]", ""}) {
        SCOPED_TRACE(contents);
        log.clear();
        const auto path = folder("fr", contents);
        EXPECT_FALSE(StringTable::open(path));
        EXPECT_THAT(log.lines(),
                    testing::ElementsAre("⚠️ String table " + (path / "strings.json").string() +
                                         " is missing or not a JSON object"));
    }
}

TEST_F(StringTableTest, EntriesThatAreNotTextAreSkipped) {
    const auto path = folder("es", R"({"ok": "Aceptar", "count": 3, "nested": {"a": "b"}})");
    const auto table = StringTable::open(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->text("ok"), "Aceptar");
    EXPECT_EQ(table->text("count"), "count");
    EXPECT_THAT(log.lines(),
                testing::ElementsAre("⚠️ String table " + (path / "strings.json").string() +
                                     ": skipped 2 entries that are not text"));
}

} // namespace
} // namespace tavik
