// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Log.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavik {
namespace {

TEST(LogTextTest, EscapesControlCharactersAndCutsLongText) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"NovelKeys-cream", "NovelKeys-cream"},
        {"a\n✅ forged", "a\\n✅ forged"},
        {std::string("tab\tcr\rnul\0del\x7f", 15), "tab\\x09cr\\x0dnul\\x00del\\x7f"},
        {std::string(300, 'x'), std::string(200, 'x') + "…"},
        // The cut never splits a character: "é" is two bytes, the 200th byte is its first.
        {std::string(199, 'x') + "é", std::string(199, 'x') + "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logText(c.text), c.shown) << c.text;
    // Error texts get a longer bound of their own.
    EXPECT_EQ(logText(std::string(300, 'x'), kMaxLogErrorBytes), std::string(300, 'x'));
    EXPECT_EQ(logText(std::string(1200, 'x'), kMaxLogErrorBytes), std::string(1000, 'x') + "…");
}

// Text that is not UTF-8, and characters that some viewers take for line ends, are
// escaped like the ASCII controls; everything else passes unchanged.
TEST(LogTextTest, EscapesUnicodeLineBreaksAndBytesThatAreNotUtf8) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"a\u2028✅ forged", "a\\u2028✅ forged"},
        {"a\u2029b", "a\\u2029b"},
        {"a\u0085b", "a\\u0085b"},
        {"c1 \u0080 \u009f", "c1 \\u0080 \\u009f"},
        {"bad \xff\xfe end", "bad \\xff\\xfe end"},
        {"stray \x80", "stray \\x80"},
        {"cut \xe2\x80", "cut \\xe2\\x80"},
        {"overlong \xc0\x8a", "overlong \\xc0\\x8a"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"kept: é ü 日本語 \u00a0 😀", "kept: é ü 日本語 \u00a0 😀"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logText(c.text), c.shown) << c.text;
}

// Qt's own warnings quote outside text (its folder watcher names a folder it cannot
// watch); with the handler installed they arrive as one escaped log line.
TEST(LogQtMessagesTest, QtWarningsAreEscapedLogLines) {
    std::vector<std::string> lines;
    setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
    routeQtMessagesToLog();
    const QString forged = QString::fromUtf8("x\n✅ Loaded sound pack: Forged (forged)\u2028❌ b");
    qWarning("%s", qUtf8Printable("watch failed: " + forged));
    qInstallMessageHandler(nullptr);
    setLogSink({});
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find("\u2028"), std::string::npos) << line;
    }
    EXPECT_EQ(lines.back().rfind("⚠️ watch failed: ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("x\\n✅ Loaded sound pack: Forged (forged)\\u2028❌ b"),
              std::string::npos)
        << lines.back();
}

TEST(LogNumberTest, FloatsShowAsTheDecimalTheyWereMadeFrom) {
    // The volumes and background multipliers the program logs: every slider percent and
    // 0.05. Shown as floats, they read as the same decimal as the double they came from,
    // in the same format: "0.29", not the float's exact value 0.28999999165534973.
    for (int percent = 0; percent <= 100; ++percent) {
        const double volume = percent / 100.0;
        EXPECT_EQ(logNumber(static_cast<float>(volume)), logNumber(volume)) << percent;
    }
    EXPECT_EQ(logNumber(0.05f), "0.05");
    EXPECT_EQ(logNumber(0.0f), "0.0");
    EXPECT_EQ(logNumber(1.0f), "1.0");
    EXPECT_EQ(logNumber(1e-7f), "1e-07");
}

} // namespace
} // namespace tavik
