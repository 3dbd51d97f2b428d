// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the keyboard access helper, as the build makes it, against a temporary root
// directory with a udevadm that only records its calls. The copy under test differs from
// the built helper in two lines only: its root and its PATH.
#include "TestConfig.h"
#include "support/Files.h"

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace tavik {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

const fs::path kShippedRule = fs::path(test::kBuildShareDir) / "udev" / "70-tavik-input.rules";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

class KeyboardAccessHelperScriptTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = temp.path().toStdString() + "/root";
        shipped = root / fs::path(test::kInstallDataDir).relative_path() / "tavik" / "udev" /
                  "70-tavik-input.rules";
        installed = root / "etc" / "udev" / "rules.d" / "70-tavik-input.rules";
        fs::create_directories(installed.parent_path());
        test::writeFile(shipped, test::readFile(kShippedRule));

        const fs::path bin = temp.path().toStdString() + "/bin";
        test::writeFile(bin / "udevadm", "#!/bin/sh\n"
                                         "echo \"$*\" >> \"" +
                                             udevLog().string() +
                                             "\"\n"
                                             "[ ! -e \"" +
                                             (bin / "fail").string() + "\" ]\n");
        fs::permissions(bin / "udevadm", fs::perms::owner_all);

        const std::string built = test::readFile(test::kKeyboardAccessHelper);
        std::string copy = built;
        replaceLine(copy, "root=", "root='" + root.string() + "'");
        replaceLine(copy, "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                    "PATH=" + bin.string() + ":/usr/sbin:/usr/bin:/sbin:/bin");
        helper = temp.path().toStdString() + "/tavik-keyboard-access";
        test::writeFile(helper, copy);
        // Everything else is the built helper, line for line.
        const auto builtLines = lines(built), copyLines = lines(copy);
        ASSERT_EQ(builtLines.size(), copyLines.size());
        int differences = 0;
        for (std::size_t i = 0; i < builtLines.size(); ++i)
            differences += builtLines[i] != copyLines[i];
        ASSERT_EQ(differences, 2);
    }

    static void replaceLine(std::string& text, const std::string& line,
                            const std::string& replacement) {
        const auto at = text.find("\n" + line + "\n");
        ASSERT_NE(at, std::string::npos) << line;
        text.replace(at + 1, line.size(), replacement);
    }

    fs::path udevLog() const { return temp.path().toStdString() + "/udevadm.log"; }
    std::vector<std::string> udevCalls() const {
        return fs::exists(udevLog()) ? lines(test::readFile(udevLog()))
                                     : std::vector<std::string>{};
    }
    void breakUdev() { test::writeFile(temp.path().toStdString() + "/bin/fail", ""); }

    // The helper's exit status; its messages go to `errors`.
    int run(const QStringList& arguments) {
        QProcess process;
        process.start("/bin/sh", QStringList{QString::fromStdString(helper.string())} + arguments);
        EXPECT_TRUE(process.waitForFinished(20000));
        errors = process.readAllStandardError().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The files of the rules directory, hidden ones included.
    std::vector<std::string> rulesDirectory() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(installed.parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    QTemporaryDir temp;
    fs::path root, shipped, installed, helper;
    std::string errors;
};

const std::string kReload = "control --reload";
const std::string kTrigger = "trigger --settle --subsystem-match=input --action=change";

TEST_F(KeyboardAccessHelperScriptTest, AllowInstallsExactlyTheShippedRuleAndAppliesIt) {
    ASSERT_EQ(run({"allow"}), 0) << errors;
    EXPECT_EQ(test::readFile(installed), test::readFile(kShippedRule));
    struct stat status {};
    ASSERT_EQ(::stat(installed.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_THAT(rulesDirectory(), ElementsAre("70-tavik-input.rules")); // no copy left over
    EXPECT_THAT(udevCalls(), ElementsAre(kReload, kTrigger));

    // Allowing again changes nothing and applies the rule once more.
    ASSERT_EQ(run({"allow"}), 0) << errors;
    EXPECT_EQ(test::readFile(installed), test::readFile(kShippedRule));
    EXPECT_EQ(udevCalls().size(), 4u);
}

TEST_F(KeyboardAccessHelperScriptTest, RemoveTakesTheRuleOutAndAppliesThat) {
    ASSERT_EQ(run({"allow"}), 0) << errors;
    ASSERT_EQ(run({"remove"}), 0) << errors;
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_THAT(rulesDirectory(), IsEmpty());
    EXPECT_THAT(udevCalls(), ElementsAre(kReload, kTrigger, kReload, kTrigger,
                                         "trigger --subsystem-match=input --action=change"));
    // Nothing to remove is no error.
    EXPECT_EQ(run({"remove"}), 0) << errors;
}

TEST_F(KeyboardAccessHelperScriptTest, RefusesEveryOtherArgument) {
    const QStringList refused[] = {{},
                                   {""},
                                   {"ALLOW"},
                                   {"--help"},
                                   {"allow", "remove"},
                                   {"allow", "/tmp/evil.rules"},
                                   {"remove", "now"},
                                   {"/tmp/evil.rules"},
                                   {"allow;rm"},
                                   {"allow "}};
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.join('|').toStdString());
        EXPECT_EQ(run(arguments), 2);
        EXPECT_THAT(errors, testing::HasSubstr("usage: tavik-keyboard-access allow|remove"));
    }
    EXPECT_THAT(rulesDirectory(), IsEmpty());
    EXPECT_THAT(udevCalls(), IsEmpty());
}

TEST_F(KeyboardAccessHelperScriptTest, RefusesARuleThatIsNotTheShippedOne) {
    const std::string genuine = test::readFile(shipped);
    const struct {
        const char* name;
        std::function<void()> alter;
    } cases[] = {
        {"a line added",
         [&] { test::writeFile(shipped, genuine + "KERNEL==\"*\", MODE=\"0666\"\n"); }},
        {"emptied", [&] { test::writeFile(shipped, ""); }},
        {"missing", [&] { fs::remove(shipped); }},
        // Even a link to a genuine copy: only the file itself is trusted.
        {"a link",
         [&] {
             const fs::path elsewhere = temp.path().toStdString() + "/copy.rules";
             test::writeFile(elsewhere, genuine);
             fs::remove(shipped);
             fs::create_symlink(elsewhere, shipped);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.alter();
        EXPECT_EQ(run({"allow"}), 3);
        EXPECT_THAT(errors, testing::HasSubstr("is not the rule Tavik shipped"));
        EXPECT_THAT(rulesDirectory(), IsEmpty());
        EXPECT_THAT(udevCalls(), IsEmpty());
        fs::remove(shipped);
        test::writeFile(shipped, genuine);
    }
}

TEST_F(KeyboardAccessHelperScriptTest, LeavesAnotherFileUnderTheRulesNameAlone) {
    const std::string mine = "# the administrator's own\n";
    test::writeFile(installed, mine);
    EXPECT_EQ(run({"allow"}), 3);
    EXPECT_EQ(run({"remove"}), 3);
    EXPECT_EQ(test::readFile(installed), mine);
    EXPECT_THAT(udevCalls(), IsEmpty());
}

TEST_F(KeyboardAccessHelperScriptTest, WhenUdevFailsNothingIsLeftHalfDone) {
    breakUdev();
    EXPECT_EQ(run({"allow"}), 1);
    EXPECT_THAT(errors, testing::HasSubstr("taken out again"));
    EXPECT_THAT(rulesDirectory(), IsEmpty());

    fs::remove(temp.path().toStdString() + "/bin/fail");
    ASSERT_EQ(run({"allow"}), 0) << errors;
    breakUdev();
    EXPECT_EQ(run({"remove"}), 1);
    EXPECT_THAT(errors, testing::HasSubstr("put back"));
    EXPECT_EQ(test::readFile(installed), test::readFile(kShippedRule));
}

} // namespace
} // namespace tavik
